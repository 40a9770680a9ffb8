// An export button's chain: produce the report text, save it to the downloads folder, show the saved file.
import { invoke } from "../bridge/transport";

export async function exportReport(produce: () => Promise<string>, filename: string): Promise<string> {
  const content = await produce();
  const path = await invoke("save_export", { filename, content });
  await invoke("reveal_in_finder", { path });
  return path;
}
