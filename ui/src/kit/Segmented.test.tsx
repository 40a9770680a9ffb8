import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { Segmented } from "./kit";

function Window() {
  const [value, setValue] = useState<"24h" | "7d" | "30d" | "all">("7d");
  return (
    <Segmented
      label="时间"
      value={value}
      onChange={setValue}
      options={[
        { value: "24h", label: "24 小时" },
        { value: "7d", label: "7 天" },
        { value: "30d", label: "30 天", disabled: true },
        { value: "all", label: "全部" },
      ]}
    />
  );
}

describe("Segmented", () => {
  it("is one tab stop; arrows, Home and End choose among the segments that can be chosen", () => {
    render(<Window />);
    const tabStops = () =>
      screen
        .getAllByRole("button")
        .filter((b) => b.tabIndex === 0)
        .map((b) => b.textContent);
    expect(tabStops()).toEqual(["7 天"]);
    const group = screen.getByRole("group", { name: "时间" });
    fireEvent.keyDown(group, { key: "ArrowRight" });
    expect(tabStops()).toEqual(["全部"]); // past the disabled one
    expect(document.activeElement?.textContent).toBe("全部");
    fireEvent.keyDown(group, { key: "ArrowRight" });
    expect(tabStops()).toEqual(["24 小时"]); // round again
    fireEvent.keyDown(group, { key: "End" });
    expect(screen.getByRole("button", { name: "全部" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(group, { key: "Home" });
    expect(tabStops()).toEqual(["24 小时"]);
  });
});
