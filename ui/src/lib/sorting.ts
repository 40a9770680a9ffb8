// Table sorting: one column and a direction, numbers compared as numbers, texts in Chinese collation; absent
// values always last, whichever way.

export interface SortState<K extends string> {
  key: K;
  desc: boolean;
}

export type SortValue = number | string | null | undefined;

const collator = new Intl.Collator("zh-CN", { numeric: true });

function compare(a: SortValue, b: SortValue): number {
  if (typeof a === "number" && typeof b === "number") return a - b;
  return collator.compare(String(a), String(b));
}

/** A sorted copy of `rows`; rows that tie keep their order. */
export function sortRows<T, K extends string>(rows: readonly T[], sort: SortState<K>, valueOf: (row: T, key: K) => SortValue): T[] {
  const absent = (v: SortValue) => v === null || v === undefined || (typeof v === "number" && Number.isNaN(v));
  return rows
    .map((row, index) => ({ row, index, value: valueOf(row, sort.key) }))
    .sort((a, b) => {
      if (absent(a.value) || absent(b.value)) return Number(absent(a.value)) - Number(absent(b.value)) || a.index - b.index;
      const order = compare(a.value, b.value);
      return (sort.desc ? -order : order) || a.index - b.index;
    })
    .map((r) => r.row);
}

/** The sort after a click on `key`: the same column turns around, a new one starts with its natural direction. */
export function nextSort<K extends string>(sort: SortState<K>, key: K, descFirst: boolean): SortState<K> {
  return sort.key === key ? { key, desc: !sort.desc } : { key, desc: descFirst };
}
