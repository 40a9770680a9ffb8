import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { DataVersionContext } from "../shell/dataVersion";
import { MAX_PAGE_ROWS, readInPages, usePagedList } from "./usePagedList";

const rows = Array.from({ length: 7 }, (_, i) => ({ id: i + 1 }));

describe("usePagedList", () => {
  it("reads the next page only, and all rows shown in one request when the store changes", async () => {
    const read = vi.fn((offset: number, limit: number) => Promise.resolve(rows.slice(offset, offset + limit)));
    let version = 0;
    const wrapper = ({ children }: { children: ReactNode }) => (
      <DataVersionContext.Provider value={version}>{children}</DataVersionContext.Provider>
    );
    const { result, rerender } = renderHook(() => usePagedList("k", read, 3, (r: { id: number }) => r.id), { wrapper });
    await waitFor(() => expect(result.current.data?.length).toBe(3));
    act(() => result.current.more!());
    await waitFor(() => expect(result.current.data?.length).toBe(6));
    expect(read.mock.calls).toEqual([
      [0, 3],
      [3, 3],
    ]);

    version = 1;
    rerender();
    await waitFor(() => expect(read).toHaveBeenCalledTimes(3));
    expect(read).toHaveBeenLastCalledWith(0, 6);
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.data?.map((r) => r.id)).toEqual([1, 2, 3, 4, 5, 6]);

    act(() => result.current.more!());
    await waitFor(() => expect(result.current.data?.length).toBe(7));
    // The last page came back short: there is nothing more to ask for.
    await waitFor(() => expect(result.current.more).toBeNull());
  });

  it("asks for more rows than a page holds in pages the native side accepts", async () => {
    const all = Array.from({ length: 1200 }, (_, i) => i);
    const read = vi.fn((offset: number, limit: number) => Promise.resolve(all.slice(offset, offset + limit)));
    expect(await readInPages(read, 0, 1100)).toEqual(all.slice(0, 1100));
    expect(read.mock.calls).toEqual([
      [0, MAX_PAGE_ROWS],
      [500, MAX_PAGE_ROWS],
      [1000, 100],
    ]);
    // A short page ends the reading.
    read.mockClear();
    expect((await readInPages(read, 1000, 900)).length).toBe(200);
    expect(read).toHaveBeenCalledTimes(1);
  });
});
