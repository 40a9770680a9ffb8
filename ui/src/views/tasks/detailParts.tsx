// Pieces both detail views share: the way back, the block for a task or turn that is gone, and the place of
// the benchmark tag bar.
import type { ReactNode } from "react";
import type { TagScope } from "./tagScope";

export function BackLink({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" className="link" onClick={onBack}>
      ← 返回
    </button>
  );
}

/** A detail whose task or turn no longer exists, e.g. after a scan removed its source. */
export function Gone({ children, onBack }: { children: ReactNode; onBack: () => void }) {
  return (
    <div className="empty gone">
      <p>{children}</p>
      <button type="button" className="inline-primary" onClick={onBack}>
        返回上一页
      </button>
    </div>
  );
}

/** Benchmark tag bar slot: shows the current label until the tag bar itself is wired in. */
export function BenchmarkSlot({ scope, label }: { scope: TagScope; id: number; label: string | null }) {
  return (
    <div className="tag-bar-slot" data-scope={scope}>
      <span className="muted">基准</span> {label ?? <span className="muted">未标记</span>}
    </div>
  );
}
