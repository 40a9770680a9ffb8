import { startScan, useScanState } from "../lib/scanRun";
import { scanPercent, scanStatusText } from "./scanStatus";

/** Scans the sessions that changed since the last scan (reading everything again is in Settings). */
export function ScanBox({ onScanned }: { onScanned: () => void }) {
  const state = useScanState();
  const running = state.kind === "running";

  return (
    <section className="scan" aria-label="扫描">
      <div className="scan-title">扫描会话</div>
      <div className={state.kind === "failed" ? "scan-status error" : "scan-status"} role="status">
        {scanStatusText(state)}
      </div>
      <div className="progress" aria-hidden="true">
        <span style={{ width: `${scanPercent(state)}%` }} />
      </div>
      <button type="button" className="primary" onClick={() => void startScan(false, onScanned)} disabled={running}>
        {running ? "扫描中…" : "立即扫描"}
      </button>
    </section>
  );
}
