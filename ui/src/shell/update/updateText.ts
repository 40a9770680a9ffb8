// Texts of the update dialog that are worked out from the native results.
import type { UpdateProgress } from "../../bridge/results";

/** Release notes as list items: one per non-empty line, without a leading list marker. */
export function noteItems(notes: string): string[] {
  return notes
    .split(/\r?\n/)
    .map((line) => line.replace(/^\s*(?:[-*•·]|\d+[.)、])\s*/, "").trim())
    .filter((line) => line !== "");
}

const PHASES: Record<UpdateProgress["phase"], string> = {
  downloading: "正在下载",
  verifying: "正在校验",
  installing: "正在安装",
};

function megabytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function progressLabel(progress: UpdateProgress | null): string {
  if (!progress) return "正在准备…";
  const phase = PHASES[progress.phase] ?? progress.phase;
  if (progress.phase !== "downloading") return `${phase}…`;
  if (progress.total === null || progress.total === 0) return `${phase} ${megabytes(progress.downloaded)}`;
  return `${phase} ${megabytes(progress.downloaded)} / ${megabytes(progress.total)}（${progress.percent ?? 0}%）`;
}

/** While the size is unknown the bar stays empty rather than pretending to know. */
export function progressWidth(progress: UpdateProgress | null): number {
  if (!progress) return 0;
  if (progress.phase !== "downloading") return 100;
  return Math.min(100, Math.max(0, progress.percent ?? 0));
}

const UNREACHABLE = "无法连接更新服务器：";

export interface UpdateMessage {
  /** What failed, in the interface's words. */
  summary: string;
  /** The library's own text, shown only on request. */
  detail: string | null;
  /** No network is a state, not a failure. */
  quiet: boolean;
}

/** A check or install failure as the dialog shows it: the Chinese summary, the library's detail apart. */
export function updateMessage(text: string): UpdateMessage {
  if (text.startsWith(UNREACHABLE)) {
    return {
      summary: "没有连上更新服务器，可能没有联网。联网后再点一次检查即可。",
      detail: text.slice(UNREACHABLE.length) || null,
      quiet: true,
    };
  }
  const colon = text.indexOf("：");
  if (colon > 0 && colon < text.length - 1) return { summary: text.slice(0, colon), detail: text.slice(colon + 1), quiet: false };
  return { summary: text, detail: null, quiet: false };
}
