// The page a tab shows when it holds no access token: a new tab of `runtally serve`, or a bookmark of its bare
// address. It says how to get in instead of showing views whose every request would be refused.
export const NO_ACCESS_TEXT =
  "这个页面没有带上访问口令，所以打不开数据。请打开 runtally serve 启动时打印的地址（以 #token= 结尾的那一行）；找不到那个地址时，停掉 runtally serve 再启动一次，用它新打印的地址。";

export function NoAccess() {
  return (
    <main className="no-access">
      <h1>RunTally</h1>
      <p>{NO_ACCESS_TEXT}</p>
    </main>
  );
}
