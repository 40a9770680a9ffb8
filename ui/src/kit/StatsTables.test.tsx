import { fireEvent, render, screen, within } from "@testing-library/react";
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

describe("StatsTables' model table", () => {
  const models = [{ name: "glm-4.6", steps: 3, ms: 91 * 60_000, input_tokens: null, output_tokens: null }];
  const remainder = () => screen.queryByText("未归属的模型时间")?.closest("tr");

  it.each([
    ["adds up to the model time with a row for what no model step claims", 103 * 60_000, "12 分 0 秒"],
    ["leaves out a remainder of rounding", 91 * 60_000 + 400, null],
    ["has nothing to add without the split's model time", null, null],
  ])("%s", (_name, modelMs, shown) => {
    render(<StatsTables tools={[]} models={models} modelMs={modelMs} />);
    expect(remainder()?.querySelectorAll("td")[2]?.textContent ?? null).toBe(shown);
    if (shown) expect(within(remainder()!).getByText("推定")).toBeTruthy();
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

describe("StatsTables' sorting", () => {
  it("sorts each table by any column, both ways, longest first to begin with", () => {
    const tools = statRows({
      Read: { calls: 30, failures: 0, ms: 10_000 },
      Bash: { calls: 2, failures: 3, ms: 90_000 },
      Grep: { calls: 9, failures: 1, ms: null },
    });
    render(<StatsTables tools={tools} models={[]} />);
    const names = () =>
      screen
        .getAllByRole("row")
        .slice(1)
        .map((r) => r.querySelector("td")!.textContent);
    expect(names()).toEqual(["Bash", "Read", "Grep"]);
    fireEvent.click(screen.getByRole("button", { name: "调用" }));
    expect(names()).toEqual(["Read", "Grep", "Bash"]);
    fireEvent.click(screen.getByRole("button", { name: /调用/ }));
    expect(names()).toEqual(["Bash", "Grep", "Read"]);
    fireEvent.click(screen.getByRole("button", { name: "工具" }));
    expect(names()).toEqual(["Bash", "Grep", "Read"]);
    // A tool without a time stays last whichever way.
    fireEvent.click(screen.getByRole("button", { name: "耗时" }));
    fireEvent.click(screen.getByRole("button", { name: /耗时/ }));
    expect(names()).toEqual(["Read", "Bash", "Grep"]);
  });
});
