// A list read a page at a time: "more" asks only for the rows after those shown, and when the store changes (or
// the list's key does) the rows shown so far are read again in one request. Rows keep showing while they are
// read again, as useCommand keeps them.
import { useCallback, useEffect, useRef, useState } from "react";
import { useDataVersion } from "../shell/dataVersion";
import { errorMessage } from "./errors";
import { saveRows, savedRows } from "./historyPlace";

export interface PagedList<T> {
  data: T[] | null;
  error: string | null;
  /** True until the answer to the current request (the first rows, or all those shown) has arrived. */
  loading: boolean;
  /** Asks for the next page; null when the last answer came back short, or while a page is being read. */
  more: (() => void) | null;
}

/** The most rows the native side gives in one page. */
export const MAX_PAGE_ROWS = 500;

/** `limit` rows from `offset`, asked for in pages the native side accepts, until one comes back short. */
export async function readInPages<T>(read: (offset: number, limit: number) => Promise<T[]>, offset: number, limit: number): Promise<T[]> {
  const rows: T[] = [];
  while (rows.length < limit) {
    const want = Math.min(MAX_PAGE_ROWS, limit - rows.length);
    const page = await read(offset + rows.length, want);
    rows.push(...page);
    if (page.length < want) break;
  }
  return rows;
}

interface Settled<T> {
  request: string;
  key: string;
  rows: T[] | null;
  error: string | null;
  full: boolean;
}

/** `key` null asks for nothing, for a list the page does not show at the moment. */
export function usePagedList<T>(
  key: string | null,
  read: (offset: number, limit: number) => Promise<T[]>,
  pageSize: number,
  idOf: (row: T) => number,
): PagedList<T> {
  const dataVersion = useDataVersion();
  const request = `${dataVersion}:${key}`;
  const [settled, setSettled] = useState<Settled<T>>({ request: "", key: "", rows: null, error: null, full: false });
  const [readingMore, setReadingMore] = useState(false);
  // The rows shown so far and for which key: read again, all of them, when the store changes, and on Back or a
  // reload as many as the page had shown.
  const shown = useRef({ key, count: key === null ? 0 : savedRows(key) });

  useEffect(() => {
    if (key === null) return;
    let current = true;
    const limit = Math.max(pageSize, shown.current.key === key ? shown.current.count : 0);
    readInPages(read, 0, limit).then(
      (rows) => current && setSettled({ request, key, rows, error: null, full: rows.length >= limit }),
      (error: unknown) => current && setSettled((s) => ({ ...s, request, error: errorMessage(error) })),
    );
    return () => {
      current = false;
    };
    // `read` is a fresh closure each render; `request` names what it asks for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request, pageSize]);

  useEffect(() => {
    if (!settled.rows) return;
    shown.current = { key: settled.key, count: settled.rows.length };
    saveRows(settled.key, settled.rows.length);
  }, [settled]);

  const loading = settled.request !== request;
  const rows = settled.rows;
  const more = useCallback(() => {
    if (!rows) return;
    setReadingMore(true);
    read(rows.length, pageSize).then(
      (page) => {
        setReadingMore(false);
        setSettled((s) => {
          // A page read while the list was being read again belongs to the old rows.
          if (s.request !== request || s.rows !== rows) return s;
          const known = new Set(rows.map(idOf));
          const next = [...rows, ...page.filter((row) => !known.has(idOf(row)))];
          return { ...s, rows: next, full: page.length >= pageSize };
        });
      },
      (error: unknown) => {
        setReadingMore(false);
        setSettled((s) => ({ ...s, error: errorMessage(error) }));
      },
    );
  }, [rows, request, pageSize, idOf, read]);

  return {
    data: rows,
    error: settled.error,
    loading,
    more: settled.full && !loading && !readingMore ? more : null,
  };
}
