// The benchmark tag bar of a turn or a task: shows the current label and sets, changes or removes it.
import { useId, useState, type FormEvent } from "react";
import { invoke } from "../bridge/transport";
import { labelToSend } from "../lib/benchmarkLabels";
import { useAction } from "../lib/useAction";
import { useCommand } from "../lib/useCommand";
import { Banner } from "./kit";

/** What a tag bar tags: one turn, or a task (which tags one representative turn of it). */
export type TagScope = "turn" | "task";

export interface TagBarProps {
  scope: TagScope;
  /** The turn's `id` for a turn; the task's `session_rowid` for a task. */
  id: number;
  /** The label the view's data shows now (`benchmark_label`), or null when untagged. */
  label: string | null;
}

/** Sends `label` (null removes the tag) and resolves with the label stored. */
export function sendTag(scope: TagScope, id: number, label: string | null): Promise<string | null> {
  return scope === "turn" ? invoke("set_benchmark", { id, label }) : invoke("set_task_benchmark", { sessionRowid: id, label });
}

/** The labels already in use, offered while typing; no list is better than a banner here. */
export function useLabelsInUse(): string[] {
  return useCommand("benchmark_labels", () => invoke("benchmark_labels")).data ?? [];
}

export function TagBar({ scope, id, label }: TagBarProps) {
  const listId = useId();
  const labels = useLabelsInUse();
  const action = useAction();
  const [text, setText] = useState("");
  // The stored label shows at once; the view's own data catches up when it has fetched again.
  const [stored, setStored] = useState<{ over: string | null; value: string | null } | null>(null);
  const current = stored && stored.over === label ? stored.value : label;
  const toSend = labelToSend(text);

  const apply = async (next: string | null) => {
    const result = await action.run(() => sendTag(scope, id, next));
    if (result === undefined) return;
    setStored({ over: label, value: result });
    setText("");
  };
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (toSend !== null && toSend !== current) void apply(toSend);
  };

  const what = scope === "turn" ? "这一轮" : "这个任务";
  return (
    <>
      <div className="tag-bar" aria-label={scope === "turn" ? "轮次基准标签" : "任务基准标签"} role="group">
        <span className="muted">基准</span>
        {current !== null ? (
          <span className="tag-pill" title={`${what}的基准标签`}>
            {current}
          </span>
        ) : (
          <span className="muted">未标记</span>
        )}
        <form className="tag-form" onSubmit={onSubmit}>
          <input
            className="text-field tag-input"
            list={listId}
            value={text}
            maxLength={120}
            placeholder={current !== null ? "改成另一个标签" : "输入或选择标签"}
            aria-label={`${what}的基准标签`}
            title={scope === "task" ? "任务的标签打在它的代表轮次上，并先移除这个任务其他轮次的标签" : undefined}
            onChange={(e) => setText(e.target.value)}
          />
          <datalist id={listId}>
            {labels.map((l) => (
              <option key={l} value={l} />
            ))}
          </datalist>
          <button type="submit" className="btn-secondary" disabled={action.busy || toSend === null || toSend === current}>
            {current !== null ? "改标签" : "打标签"}
          </button>
        </form>
        {current !== null && (
          <button type="button" className="tag-link" disabled={action.busy} onClick={() => void apply(null)}>
            移除标签
          </button>
        )}
      </div>
      <Banner message={action.error} />
    </>
  );
}
