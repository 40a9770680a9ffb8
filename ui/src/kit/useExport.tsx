// An export button pair (Markdown, CSV) and what it reports: the saved file, or the native message.
import { useState } from "react";
import { errorMessage } from "../lib/errors";
import { exportReport, type Exported } from "../lib/exportFlow";
import { ExportIcon } from "../shell/icons";

export type { ExportFormat } from "../bridge/values";
import type { ExportFormat } from "../bridge/values";

export interface ExportState {
  busy: boolean;
  error: string | null;
  saved: Exported | null;
}

export function useExport(produce: (format: ExportFormat) => Promise<string>, basename: string) {
  const [state, setState] = useState<ExportState>({ busy: false, error: null, saved: null });
  const run = (format: ExportFormat) => {
    setState({ busy: true, error: null, saved: null });
    exportReport(() => produce(format), `${basename}.${format === "markdown" ? "md" : "csv"}`).then(
      (saved) => setState({ busy: false, error: null, saved }),
      (e: unknown) => setState({ busy: false, error: errorMessage(e), saved: null }),
    );
  };
  return { state, run };
}

/** The two export buttons; with `empty` there is nothing to export and they say so. */
export function ExportButtons({ state, run, empty = false }: { state: ExportState; run: (format: ExportFormat) => void; empty?: boolean }) {
  const title = empty ? "没有可导出的轮次" : undefined;
  return (
    <>
      <button type="button" className="btn-secondary" disabled={state.busy || empty} title={title} onClick={() => run("markdown")}>
        <ExportIcon /> 导出 Markdown
      </button>
      <button type="button" className="btn-secondary" disabled={state.busy || empty} title={title} onClick={() => run("csv")}>
        <ExportIcon /> 导出 CSV
      </button>
    </>
  );
}

export function ExportNotice({ saved }: { saved: Exported | null }) {
  return saved ? (
    <div className="notice">
      报告已保存到 {saved.path}
      {saved.revealError && `（没能打开所在文件夹：${saved.revealError}）`}
    </div>
  ) : null;
}
