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

describe("StatsTables' names", () => {
  const hrefOf = (name: string) => screen.getByRole("link", { name }).getAttribute("href");

  it("lead to the turns that used the tool or model, within the page's scope when it has one", () => {
    const tools = statRows({ "mcp__a&b": { calls: 1, failures: 0, ms: 1_000 } });
    const models = [{ name: "glm-4.6", steps: 3, ms: 9_000, input_tokens: null, output_tokens: null }];
    const { unmount } = render(<StatsTables tools={tools} models={models} />);
    expect(hrefOf("mcp__a&b")).toBe("#/tasks?list=turns&tool=mcp__a%26b");
    expect(hrefOf("glm-4.6")).toBe("#/tasks?list=turns&model=glm-4.6");
    unmount();

    render(<StatsTables tools={tools} models={models} scope={{ agent: "qwenwork", since: 5, subagents: true }} />);
    expect(hrefOf("glm-4.6")).toBe("#/tasks?list=turns&kinds=all&agent=qwenwork&since=5&model=glm-4.6");
  });
});
