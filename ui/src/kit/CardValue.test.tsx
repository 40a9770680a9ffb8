import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { CardValue } from "./kit";

describe("CardValue", () => {
  it("keeps a figure on one line and gives its exact value as the tooltip", () => {
    render(<CardValue exact="输入 22,625,123 / 输出 183,000 token">2,262.5 万</CardValue>);
    const value = screen.getByText("2,262.5 万");
    expect(value.title).toBe("输入 22,625,123 / 输出 183,000 token");
  });

  it("adds no tooltip to a figure that fits", () => {
    render(<CardValue>4,088</CardValue>);
    expect(screen.getByText("4,088").title).toBe("");
  });
});
