import { describe, expect, it } from "vitest";
import { replacementLanguage } from "./browserLocale";

describe("the browser's language", () => {
  it.each([
    ["C", "zh-CN"],
    ["", "zh-CN"],
    [undefined, "zh-CN"],
    ["en_US.UTF-8", "zh-CN"],
    ["zh-CN", null],
    ["en-US", null],
  ])("%j is replaced by %j", (language, replacement) => {
    expect(replacementLanguage(language)).toBe(replacement);
  });
});
