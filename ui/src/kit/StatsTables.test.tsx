import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { StatsTables, statRows } from "./StatsTables";

describe("StatsTables", () => {
  it("marks the calls that wait for the user apart from the tools that work", () => {
    const tools = statRows({
      AskUserQuestion: { calls: 3, failures: 0, ms: 600_000 },
      Bash: { calls: 9, failures: 1, ms: 60_000 },
    });
    render(<StatsTables tools={tools} models={[]} />);
    const [waiting, working] = screen.getAllByRole("row").slice(1);
    expect(within(waiting!).getByText("等待用户")).toBeTruthy();
    expect(within(working!).queryByText("等待用户")).toBeNull();
  });
});
