import { useEffect, useState } from "react";
import { invoke, listen } from "../bridge/transport";
import { errorMessage } from "../lib/errors";
import { scanPercent, scanStatusText, type ScanState } from "./scanStatus";

/** Starts a full scan (force, so a click always re-reads everything) and follows its progress events. */
export function ScanBox({ onScanned }: { onScanned: () => void }) {
  const [state, setState] = useState<ScanState>({ kind: "idle" });
  const running = state.kind === "running";

  useEffect(() => {
    if (!running) return;
    return listen("scan-progress", (progress) =>
      setState((s) => (s.kind === "running" ? { kind: "running", progress } : s)),
    );
  }, [running]);

  const start = () => {
    setState({ kind: "running", progress: null });
    invoke("scan", { force: true }).then(
      (report) => {
        setState({ kind: "finished", report });
        onScanned();
      },
      (error: unknown) => setState({ kind: "failed", message: errorMessage(error) }),
    );
  };

  return (
    <section className="scan" aria-label="扫描">
      <div className="scan-title">扫描会话</div>
      <div className={state.kind === "failed" ? "scan-status error" : "scan-status"} role="status">
        {scanStatusText(state)}
      </div>
      <div className="progress" aria-hidden="true">
        <span style={{ width: `${scanPercent(state)}%` }} />
      </div>
      <button type="button" className="primary" onClick={start} disabled={running}>
        {running ? "扫描中…" : "立即扫描"}
      </button>
    </section>
  );
}
