// A paged list whose answers carry more than rows (a total, counts): the rows page as usePagedList pages them,
// and the rest of the latest answer comes along; like the rows, it stays while a new key is read, and an answer
// to a key already replaced is not taken.
import { useEffect, useRef, useState } from "react";
import { usePagedList, type PagedList } from "./usePagedList";

export function usePagedSearch<T, P extends { rows: T[] }>(
  key: string | null,
  read: (offset: number, limit: number) => Promise<P>,
  pageSize: number,
  idOf: (row: T) => number,
): PagedList<T> & { page: Omit<P, "rows"> | null } {
  const [latest, setLatest] = useState<Omit<P, "rows"> | null>(null);
  const asked = useRef(key);
  useEffect(() => {
    asked.current = key;
  });
  const list = usePagedList(
    key,
    (offset, limit) =>
      read(offset, limit).then(({ rows, ...page }) => {
        if (asked.current === key) setLatest(page);
        return rows;
      }),
    pageSize,
    idOf,
  );
  return { ...list, page: latest };
}
