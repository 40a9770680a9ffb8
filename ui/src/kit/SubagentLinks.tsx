// Links between a session and its subagents: the call that started a subagent leads to it, and a subagent leads
// back to the task and turn that started it.
import type { SessionLink, SubagentLinks } from "../bridge/results";
import { invoke } from "../bridge/transport";
import { formatCount, formatDuration } from "../lib/format";
import { taskName } from "../lib/taskNames";
import { turnNumber } from "../lib/turns";
import { useCommand, type CommandState } from "../lib/useCommand";
import { formatWhen } from "../lib/when";

export interface LinkActions {
  onOpenTask: (sessionRowid: number) => void;
  onOpenTurn: (turnId: number) => void;
}

/** Nothing is read while the session is not known yet (a turn's, before the turn has been read). */
export function useSubagentLinks(sessionRowid: number | null): CommandState<SubagentLinks | null> {
  return useCommand(`subagents:${sessionRowid}`, () =>
    sessionRowid === null ? Promise.resolve(null) : invoke("subagents", { sessionRowid }),
  );
}

/** The links are an addition to the page: a failed read says so in one quiet line and hides nothing else. */
export function LinksError({ error }: { error: string | null }) {
  return error ? <div className="muted subagent-error">子代理的关联没有读出来：{error}</div> : null;
}

/** A subagent's way back: the task that started it and, where the call was found, its turn. */
export function ParentLine({ parent, onOpenTask, onOpenTurn }: { parent: SessionLink } & LinkActions) {
  const turnId = parent.turn_id;
  return (
    <div className="subagent-parent">
      子代理：由
      <button type="button" className="link-btn" onClick={() => onOpenTask(parent.session_rowid)}>
        {taskName(parent)}
      </button>
      {turnId !== null && parent.turn_ordinal !== null ? (
        <>
          的
          <button type="button" className="link-btn" onClick={() => onOpenTurn(turnId)}>
            第 {turnNumber(parent.turn_ordinal)} 轮
          </button>
          中的调用启动
        </>
      ) : (
        "启动（没有找到启动它的那次调用）"
      )}
    </div>
  );
}

/** What a subagent is called, with its active time, for links and their tooltips. */
export function subagentTip(link: SessionLink): string {
  return `打开子代理“${taskName(link)}”· 活跃 ${formatDuration(link.active_ms)}`;
}

/** The subagents a task started, each leading to its own task and to the turn whose call started it. */
export function SubagentSection({ subagents, onOpenTask, onOpenTurn }: { subagents: SessionLink[] } & LinkActions) {
  if (subagents.length === 0) return null;
  return (
    <section className="block">
      <h2>
        子代理{" "}
        <span className="thin">
          共 {formatCount(subagents.length)} 个；它们的时间与启动它们的调用（如 Task）是同一段时间，不另外计入这个任务
        </span>
      </h2>
      <div className="table-wrap">
        <table>
          <thead>
            <tr>
              <th>子代理</th>
              <th className="num">开始</th>
              <th className="num">轮次</th>
              <th className="num">活跃时间</th>
              <th>启动它的调用</th>
            </tr>
          </thead>
          <tbody>
            {subagents.map((s) => (
              <tr key={s.session_rowid}>
                <td className="ellipsis">
                  <button type="button" className="link-btn" title={subagentTip(s)} onClick={() => onOpenTask(s.session_rowid)}>
                    {taskName(s)}
                  </button>
                </td>
                <td className="num">{formatWhen(s.started_ms)}</td>
                <td className="num">{formatCount(s.turn_count)}</td>
                <td className="num">{formatDuration(s.active_ms)}</td>
                <td>
                  <StartingCall link={s} onOpenTurn={onOpenTurn} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function StartingCall({ link, onOpenTurn }: { link: SessionLink; onOpenTurn: (turnId: number) => void }) {
  const turnId = link.turn_id;
  if (turnId === null || link.turn_ordinal === null) return <span className="muted">没有找到</span>;
  return (
    <button type="button" className="link-btn" onClick={() => onOpenTurn(turnId)}>
      第 {turnNumber(link.turn_ordinal)} 轮{link.step_seq !== null && ` · 步骤 ${link.step_seq}`}
    </button>
  );
}

/** The subagents started by one turn's calls, by the seq of the step that holds the call. */
export function subagentsByStep(links: SubagentLinks | null, turnId: number): Map<number, SessionLink> {
  const out = new Map<number, SessionLink>();
  for (const s of links?.subagents ?? []) {
    if (s.turn_id === turnId && s.step_seq !== null) out.set(s.step_seq, s);
  }
  return out;
}

/** A turn's note of the subagents its calls started, so they stay reachable when their steps are folded. */
export function TurnSubagentsNote({
  byStep,
  onOpenTask,
}: {
  byStep: Map<number, SessionLink>;
  onOpenTask: (sessionRowid: number) => void;
}) {
  if (byStep.size === 0) return null;
  return (
    <div className="subagent-note">
      这一轮的调用启动了 {formatCount(byStep.size)} 个子代理：
      {[...byStep].map(([seq, s]) => (
        <button key={seq} type="button" className="link-btn" title={subagentTip(s)} onClick={() => onOpenTask(s.session_rowid)}>
          {taskName(s)}（步骤 {seq} · 活跃 {formatDuration(s.active_ms)}）
        </button>
      ))}
    </div>
  );
}
