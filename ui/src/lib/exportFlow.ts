// An export button's chain: produce the report text, save it to the downloads folder, show the saved file.
import { invoke } from "../bridge/transport";
import { errorMessage } from "./errors";

export interface Exported {
  path: string;
  /** Why the file manager could not show the file; the file is saved all the same. */
  revealError: string | null;
}

export async function exportReport(produce: () => Promise<string>, filename: string): Promise<Exported> {
  const content = await produce();
  const path = await invoke("save_export", { filename, content });
  try {
    await invoke("reveal_in_finder", { path });
    return { path, revealError: null };
  } catch (e) {
    // The report is already on disk: a missing file manager must not read as a failed export.
    return { path, revealError: errorMessage(e) };
  }
}
