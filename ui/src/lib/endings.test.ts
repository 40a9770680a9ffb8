import { describe, expect, it } from "vitest";
import { callStatus, endReason } from "./endings";

describe("endings", () => {
  it.each([
    ["end_turn", "正常结束", false],
    ["max_turn_requests", "达到单轮请求次数上限", true],
    ["cancelled", "已取消", true],
    ["user_interrupted", "被用户中断", true],
    ["something_new", "其他（something_new）", false],
    [null, "没有结束原因", false],
  ] as const)("the end reason %s reads %s", (reason, label, notable) => {
    expect(endReason(reason)).toMatchObject({ label, notable });
  });

  it("names call statuses in Chinese and keeps unknown ones as written", () => {
    expect(["completed", "failed", "weird"].map(callStatus)).toEqual(["完成", "失败", "weird"]);
  });
});
