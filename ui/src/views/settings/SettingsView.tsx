// Settings: whether titles are kept and shown, reading every session again, and emptying the store.
import { useState } from "react";
import { invoke } from "../../bridge/transport";
import { Banner, PageHeader } from "../../kit/kit";
import { errorMessage } from "../../lib/errors";
import { formatCount } from "../../lib/format";
import { rereadEstimate, startScan, useScanState } from "../../lib/scanRun";
import { useAction } from "../../lib/useAction";
import { useCommand } from "../../lib/useCommand";
import { useDataChanged } from "../../shell/dataVersion";
import "./settings.css";

/** Reading every session again, after a confirmation that says how long it may take. */
function Reread() {
  const scan = useScanState();
  const dataChanged = useDataChanged();
  // The store's turn count once asked, or the text of why it could not be read.
  const [asking, setAsking] = useState<{ turns: number | null; error: string | null } | null>(null);
  const running = scan.kind === "running";

  const ask = () => {
    setAsking({ turns: null, error: null });
    invoke("count", { filter: {} }).then(
      (turns) => setAsking((a) => (a ? { turns, error: null } : a)),
      (error: unknown) => setAsking((a) => (a ? { turns: null, error: errorMessage(error) } : a)),
    );
  };
  const start = () => {
    setAsking(null);
    void startScan(true, dataChanged);
  };

  return (
    <>
      <div className="toggle-row">
        <div>
          <div className="title">重新读取全部数据</div>
          <div className="desc">
            不看上次读到哪里，把各应用的全部会话从头再读一遍。平时点左侧的“立即扫描”就够了，它只读有变化的会话；数据看起来不对、或刚打开标题显示想马上全部找回时再用这里。
          </div>
        </div>
        <button type="button" className="btn-secondary" disabled={running || asking !== null} onClick={ask}>
          {running && scan.force ? "正在重新读取…" : "重新读取全部数据"}
        </button>
      </div>
      {asking && (
        <div className="notice notice-row confirm-row" role="alertdialog" aria-label="确认重新读取">
          <span>
            {asking.turns === null
              ? (asking.error ?? "正在估计耗时…")
              : `确定重新读取吗？按库里现有的 ${formatCount(asking.turns)} 轮估计，需要${rereadEstimate(asking.turns)}。读取期间各页面照常可用，进度显示在左侧。`}
          </span>
          <span className="confirm-actions">
            <button type="button" className="btn-secondary" onClick={() => setAsking(null)}>
              取消
            </button>
            <button type="button" className="btn-danger" disabled={running} onClick={start}>
              开始读取
            </button>
          </span>
        </div>
      )}
    </>
  );
}

export function SettingsView() {
  const settings = useCommand("settings", () => invoke("settings"));
  const titles = useAction();
  const clearing = useAction();
  const [confirming, setConfirming] = useState(false);
  const [confirmingTitles, setConfirmingTitles] = useState(false);
  const [cleared, setCleared] = useState(false);
  const showTitles = settings.data?.show_titles ?? null;

  const setTitles = (show: boolean) => {
    setConfirmingTitles(false);
    void titles.run(() => invoke("set_show_titles", { show }));
  };
  // Turning titles off deletes the stored ones, so it asks first; turning them on takes nothing away.
  const flipTitles = () => {
    if (showTitles === true) setConfirmingTitles(true);
    else if (showTitles === false) setTitles(true);
  };
  const clearStore = async () => {
    setConfirming(false);
    setCleared(false);
    const result = await clearing.run(() => invoke("clear_store"));
    if (result !== undefined) setCleared(true);
  };

  return (
    <>
      <PageHeader title="设置" note="标题显示与本机数据" />
      <Banner message={settings.error ?? titles.error ?? clearing.error} />
      <section className="block">
        <h2>隐私</h2>
        <div className="card settings-card">
          <div className="toggle-row">
            <div>
              <div className="title">显示会话标题</div>
              <div className="desc">
                关掉后，库里已存的会话标题会立刻全部删除，任务、轮次和报告里只显示编号。重新打开后，标题要等下次扫描重新读到对应的源文件才会回来；想马上全部找回，可以用下方的“重新读取全部数据”。
              </div>
            </div>
            {/* A new element once the setting is known, so the knob starts where it belongs instead of sliding over. */}
            <button
              key={showTitles === null ? "pending" : "known"}
              type="button"
              role="switch"
              className={showTitles ? "switch on" : "switch"}
              aria-checked={showTitles ?? false}
              aria-label="显示会话标题"
              disabled={showTitles === null || titles.busy || confirmingTitles}
              onClick={flipTitles}
            />
          </div>
          {confirmingTitles && (
            <div className="notice notice-row confirm-row" role="alertdialog" aria-label="确认关掉标题">
              <span>确定关掉吗？库里已存的会话标题会立刻全部删除，要等重新扫描才会回来。</span>
              <span className="confirm-actions">
                <button type="button" className="btn-secondary" onClick={() => setConfirmingTitles(false)}>
                  取消
                </button>
                <button type="button" className="btn-danger" onClick={() => setTitles(false)}>
                  确定关掉
                </button>
              </span>
            </div>
          )}
        </div>
      </section>
      <section className="block">
        <h2>本机数据</h2>
        <div className="card settings-card">
          <Reread />
          <div className="toggle-row">
            <div>
              <div className="title">清空数据库</div>
              <div className="desc">
                删除扫描得来的全部会话、轮次、步骤和数据结构基线。基准标签和设置会保留，下次扫描会从头读起，标签随轮次回来。来源应用自己的数据不受影响。
              </div>
            </div>
            <button
              type="button"
              className="btn-danger"
              disabled={clearing.busy || confirming}
              onClick={() => {
                setCleared(false);
                setConfirming(true);
              }}
            >
              {clearing.busy ? "正在清空…" : "清空数据库"}
            </button>
          </div>
          {confirming && (
            <div className="notice notice-row confirm-row" role="alertdialog" aria-label="确认清空">
              <span>确定清空吗？扫描得来的数据会全部删除，这一步不能撤销。</span>
              <span className="confirm-actions">
                <button type="button" className="btn-secondary" onClick={() => setConfirming(false)}>
                  取消
                </button>
                <button type="button" className="btn-danger" onClick={() => void clearStore()}>
                  确定清空
                </button>
              </span>
            </div>
          )}
          {cleared && <div className="notice confirm-row">数据库已清空。点左侧的“扫描”重新读取。</div>}
        </div>
      </section>
    </>
  );
}
