import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProvenanceBadge } from "./kit";

describe("ProvenanceBadge", () => {
  it("is a button that keyboard and touch reach, named by its explanation", () => {
    render(<ProvenanceBadge value="estimated" />);
    const badge = screen.getByRole("button", { name: /^估算：/ });
    badge.focus();
    expect(document.activeElement).toBe(badge);
    expect(badge.dataset.tip).toBe(badge.getAttribute("aria-label"));
    expect(badge.textContent).toBe("估算");
  });

  it.each([
    ["reported", false],
    ["inferred", false],
    ["estimated", true],
    ["missing", true],
  ] as const)("in a table, %s shows: %s", (value, shown) => {
    const { container } = render(<ProvenanceBadge value={value} notable />);
    expect(container.querySelector(".badge") !== null).toBe(shown);
  });

  it("uses one word per provenance in its label and its explanation", () => {
    for (const value of ["reported", "inferred", "estimated", "missing"] as const) {
      const { unmount } = render(<ProvenanceBadge value={value} />);
      const badge = screen.getByRole("button");
      expect(badge.getAttribute("aria-label")!.startsWith(`${badge.textContent}：`)).toBe(true);
      expect(badge.getAttribute("aria-label")).not.toContain("推算");
      unmount();
    }
  });
});
