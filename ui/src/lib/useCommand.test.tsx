import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { useCommand, useCommandAhead } from "./useCommand";

function Part({ run }: { run: () => Promise<string> }) {
  const { data } = useCommand("part", run);
  return <p>{data ?? "…"}</p>;
}

describe("asking ahead", () => {
  it("starts a part's request before the part is drawn, and the part takes that answer instead of asking again", async () => {
    const ahead = vi.fn(() => Promise.resolve("answer asked ahead"));
    const again = vi.fn(() => Promise.resolve("asked again"));
    function Page() {
      const [drawn, setDrawn] = useState(false);
      useCommandAhead("part", ahead);
      return drawn ? <Part run={again} /> : <button onClick={() => setDrawn(true)}>draw</button>;
    }
    render(<Page />);
    expect(ahead).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("button", { name: "draw" }));
    expect(await screen.findByText("answer asked ahead")).toBeTruthy();
    expect(again).not.toHaveBeenCalled();
  });
});
