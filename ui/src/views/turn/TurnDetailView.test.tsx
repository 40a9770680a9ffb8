import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: () => () => undefined,
}));

const { TurnDetailView } = await import("./TurnDetailView");

describe("a detail that is gone", () => {
  it("a turn shows the empty block with a way back", async () => {
    invoke.mockImplementation((name: string) =>
      name === "turn" ? Promise.resolve(null) : Promise.reject(new Error(`没有这个命令：${name}`)),
    );
    const back = vi.fn();
    render(<TurnDetailView turnId={9} onBack={back} onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    expect((await screen.findByText(/这一轮已经不在了/)).closest(".empty")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "返回上一页" }));
    expect(back).toHaveBeenCalledOnce();
  });
});
