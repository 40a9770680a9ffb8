// Pieces both detail views share: the way back, and the block for a task or turn that is gone.
import type { ReactNode } from "react";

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
