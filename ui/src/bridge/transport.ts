// The only module that knows how the page reaches the native side: commands are POST /ipc/<name> with the
// per-process token, events arrive over one shared server-sent event stream.
import type { CommandArgs, CommandName, CommandResult, EventName, EventPayload, NoArgs } from "./commands";

declare global {
  interface Window {
    __RUNTALLY_TOKEN__?: string;
  }
}

const TOKEN_HEADER = "X-Runtally-Token";
/** The tab's copy of the token, so a reload keeps working after the address lost it. */
export const TOKEN_KEY = "runtally-token";

/** The token where the tab's storage cannot keep it. */
let tokenInMemory = "";

function keepToken(token: string): void {
  tokenInMemory = token;
  try {
    window.sessionStorage.setItem(TOKEN_KEY, token);
  } catch {
    // Without storage the token lasts until the next reload.
  }
}

function keptToken(): string {
  try {
    return window.sessionStorage.getItem(TOKEN_KEY) ?? tokenInMemory;
  } catch {
    return tokenInMemory;
  }
}

/**
 * Takes the token out of the address fragment, where `runtally serve` hands it over ("#token=…"), so that an
 * address copied from the bar never carries it. A view's address may hold it in its query ("#/tasks?token=…").
 */
function takeTokenFromAddress(): string | null {
  const fragment = window.location.hash.replace(/^#/, "");
  let path = "";
  let query = fragment;
  if (fragment.startsWith("/")) {
    const at = fragment.indexOf("?");
    path = at < 0 ? fragment : fragment.slice(0, at);
    query = at < 0 ? "" : fragment.slice(at + 1);
  }
  const params = new URLSearchParams(query);
  const token = params.get("token");
  if (token === null) return null;
  params.delete("token");
  const left = params.toString();
  const rest = path === "" ? left : left === "" ? path : `${path}?${left}`;
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, "", `${pathname}${search}${rest === "" ? "" : `#${rest}`}`);
  return token;
}

function adoptAddressToken(): void {
  const token = takeTokenFromAddress();
  if (token !== null) keepToken(token);
}

// Once at startup, before the app reads its address; again when a new `runtally serve` address is pasted into
// the same tab (a fragment change, no reload). These listeners come first, so the app never sees the token.
adoptAddressToken();
window.addEventListener("popstate", adoptAddressToken);
window.addEventListener("hashchange", adoptAddressToken);

export const STALE_TOKEN_TEXT =
  "访问口令不对或已过期（runtally serve 每次启动都换一个）：请打开它最近一次打印的地址（以 #token= 结尾的那一行）。";

/** The window injects the token before our scripts run; `runtally serve` hands it over in the URL fragment. */
export function readToken(): string {
  const injected = window.__RUNTALLY_TOKEN__;
  if (typeof injected === "string" && injected !== "") return injected;
  return keptToken();
}

async function errorText(response: Response, name: string): Promise<string> {
  try {
    const body: unknown = await response.json();
    if (body && typeof body === "object" && "error" in body && typeof body.error === "string") return body.error;
  } catch {
    // Not JSON: fall through to a generic text.
  }
  return `命令 ${name} 失败（HTTP ${response.status}）`;
}

/** Arguments may be left out only for commands that take none. */
type ArgsParam<N extends CommandName> = CommandArgs<N> extends NoArgs ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

// The store's reads, whose answers are kept: a view opened again (Back, the sidebar, a tab) asks with the stamp its
// answer came with, and while the store is unchanged the native side answers 304 at once instead of reading the
// figures again. Anything that writes, and every change the native side announces, forgets them; a scan running from
// the page keeps none, since it writes throughout.
const KEPT_READS = new Set<CommandName>([
  "overview",
  "trend",
  "projects",
  "find_tasks",
  "find_turns",
  "task_alerts",
  "tasks",
  "task",
  "subagents",
  "turns",
  "turn",
  "count",
  "benchmarks",
  "benchmark_labels",
]);
const WRITES = new Set<CommandName>(["scan", "review", "set_show_titles", "set_benchmark", "set_task_benchmark", "clear_store"]);
/** Answers also depend on the clock (the last minutes, ages), so one is asked afresh after a few minutes. */
export const KEEP_ANSWER_MS = 5 * 60_000;
const MOST_ANSWERS = 64;

interface Answer {
  value: unknown;
  /** The store's stamp taken before the answer was read; null when the native side gave none. */
  stamp: string | null;
  /** When it was read (Date.now()). */
  at: number;
}
const kept = new Map<string, Promise<Answer>>();
let keeping = true;

/** Drops every kept answer: the store may have changed. */
export function forgetAnswers(): void {
  kept.clear();
}

/** While a scan started from the page runs, reads are asked afresh and nothing is kept. */
export function keepAnswers(on: boolean): void {
  keeping = on;
  kept.clear();
}

/** Runs one native command. Rejects with an Error whose message is the native side's own text. */
export async function invoke<N extends CommandName>(name: N, ...[args]: ArgsParam<N>): Promise<CommandResult<N>> {
  if (WRITES.has(name)) {
    kept.clear();
    try {
      return (await ask(name, args, null)).value as CommandResult<N>;
    } finally {
      forgetAnswers();
    }
  }
  if (!keeping || !KEPT_READS.has(name)) return (await ask(name, args, null)).value as CommandResult<N>;
  const key = `${name}:${JSON.stringify(args ?? {})}`;
  const hit = kept.get(key);
  const previous = hit
    ? hit.then(
        (a) => (a.stamp !== null && Date.now() - a.at < KEEP_ANSWER_MS ? a : null),
        () => null,
      )
    : null;
  const answer = previous ? previous.then((p) => ask(name, args, p)) : ask(name, args, null);
  kept.delete(key);
  kept.set(key, answer);
  if (kept.size > MOST_ANSWERS) kept.delete(kept.keys().next().value as string);
  // A failed read is asked afresh next time.
  answer.catch(() => kept.get(key) === answer && kept.delete(key));
  return (await answer).value as CommandResult<N>;
}

/** Asks the native side; with `previous`, the answer it still is when the store has not changed since. */
async function ask<N extends CommandName>(name: N, args: CommandArgs<N> | undefined, previous: Answer | null): Promise<Answer> {
  const headers: Record<string, string> = { "Content-Type": "application/json", [TOKEN_HEADER]: readToken() };
  if (previous?.stamp) headers["If-None-Match"] = previous.stamp;
  let response: Response;
  try {
    response = await fetch(`/ipc/${name}`, { method: "POST", headers, body: JSON.stringify(args ?? {}) });
  } catch {
    throw new Error("无法连接到 RunTally 的本地服务");
  }
  if (response.status === 304 && previous) return previous;
  // A token the bridge does not know: the tab kept one from an earlier `runtally serve`.
  if (response.status === 401) throw new Error(STALE_TOKEN_TEXT);
  if (!response.ok) throw new Error(await errorText(response, name));
  return { value: (await response.json()) as unknown, stamp: response.headers.get("ETag"), at: Date.now() };
}

type Handler = (payload: never) => void;
const handlers = new Map<string, Set<Handler>>();
let source: EventSource | null = null;

function dispatch(message: MessageEvent<string>): void {
  let frame: unknown;
  try {
    frame = JSON.parse(message.data);
  } catch {
    return;
  }
  if (!frame || typeof frame !== "object" || !("event" in frame) || typeof frame.event !== "string") return;
  const payload = "payload" in frame ? frame.payload : null;
  for (const handler of [...(handlers.get(frame.event) ?? [])]) (handler as (p: unknown) => void)(payload);
}

function openStream(): void {
  if (source) return;
  source = new EventSource(`/ipc/events?token=${encodeURIComponent(readToken())}`);
  source.onmessage = dispatch;
}

function closeStreamIfUnused(): void {
  if (source && [...handlers.values()].every((set) => set.size === 0)) {
    source.close();
    source = null;
  }
}

/** Calls `handler` with the payload of every `event` until the returned function is called. */
export function listen<E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const entry = handler as Handler;
  set.add(entry);
  openStream();
  return () => {
    set.delete(entry);
    closeStreamIfUnused();
  };
}
