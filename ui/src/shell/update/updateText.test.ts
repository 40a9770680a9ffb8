import { describe, expect, it } from "vitest";
import type { UpdateProgress } from "../../bridge/results";
import { noteItems, progressLabel, progressWidth } from "./updateText";

describe("noteItems", () => {
  it("makes one item per line and drops markers and blank lines", () => {
    expect(noteItems("- 修复扫描卡住\n\n* 新增导出 CSV\r\n1. 更快的概览\n2、界面调整\n  • 其他 ")).toEqual([
      "修复扫描卡住",
      "新增导出 CSV",
      "更快的概览",
      "界面调整",
      "其他",
    ]);
    expect(noteItems("")).toEqual([]);
  });

  it("keeps a hyphen that belongs to the text", () => {
    expect(noteItems("支持 x86-64")).toEqual(["支持 x86-64"]);
  });
});

describe("install progress", () => {
  const p = (phase: UpdateProgress["phase"], downloaded: number, total: number | null, percent: number | null) => ({
    phase,
    downloaded,
    total,
    percent,
  });
  it.each<[UpdateProgress | null, string, number]>([
    [null, "正在准备…", 0],
    [p("downloading", 0, null, null), "正在下载 0.0 MB", 0],
    [p("downloading", 5_242_880, 10_485_760, 50), "正在下载 5.0 MB / 10.0 MB（50%）", 50],
    [p("downloading", 1_048_576, 0, null), "正在下载 1.0 MB", 0],
    [p("verifying", 10, 10, 100), "正在校验…", 100],
    [p("installing", 10, 10, 100), "正在安装…", 100],
  ])("%o", (progress, label, width) => {
    expect(progressLabel(progress)).toBe(label);
    expect(progressWidth(progress)).toBe(width);
  });
});
