// The turn list over the whole store: the turns that match the list's own filters (kept in the address) and the
// tasks view's session choice, in the order asked for, a page at a time, with the number of every match.
import { useMemo } from "react";
import type { TurnFilter } from "../../bridge/commands";
import type { TurnRow } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import type { TurnSort } from "../../bridge/values";
import { Banner, Empty } from "../../kit/kit";
import { EmptyList } from "../../kit/EmptyList";
import { formatCount } from "../../lib/format";
import { nextSort } from "../../lib/sorting";
import { findTurnsArgs, turnChips, turnQueryOf, turnSort } from "../../lib/turnQuery";
import { useAddressParams } from "../../lib/useAddress";
import { usePagedSearch } from "../../lib/usePagedSearch";
import { TurnFilters, type ParamsChange } from "./TurnFilters";
import { TurnTable } from "./TurnTable";
import "./turns.css";

export const TURN_PAGE_SIZE = 50;

const turnId = (row: TurnRow) => row.id;

export function TurnList({ filter, onOpenTurn }: { filter: TurnFilter; onOpenTurn: (id: number) => void }) {
  const { params, setParams } = useAddressParams();
  const query = useMemo(() => turnQueryOf(params), [params]);
  const args = findTurnsArgs(filter, query);
  // Every answer carries the number of all matches, which stays while new rows are read, as the rows do.
  const rows = usePagedSearch(
    `find_turns:${JSON.stringify(args)}`,
    (offset, limit) => invoke("find_turns", { ...args, limit, offset }),
    TURN_PAGE_SIZE,
    turnId,
  );
  const matched = rows.page?.total ?? null;
  const shown = rows.data ?? [];
  const filtered = query.text !== undefined || turnChips(query).length > 0;

  const change = (c: ParamsChange) => setParams(c, "push");
  const sort = turnSort(query);
  const onSort = (k: TurnSort) => {
    const next = nextSort(sort, k, true);
    change({ tsort: next.key === "started" ? null : next.key, tdesc: next.desc ? null : "0" });
  };

  return (
    <section className="block">
      <h2>
        轮次
        {matched !== null && (
          <span className="thin">
            显示 {formatCount(shown.length)} / 共 {formatCount(matched)} 轮
          </span>
        )}
      </h2>
      <TurnFilters query={query} onChange={change} />
      <Banner message={rows.error} />
      {rows.data === null ? (
        !rows.error && <Empty>{rows.loading ? "正在读取…" : "没有数据"}</Empty>
      ) : shown.length === 0 ? (
        <EmptyList otherwise={filtered ? "没有符合这些条件的轮次。" : "所选范围内没有轮次。换个时间范围或来源试试。"} />
      ) : (
        <TurnTable rows={shown} showTask stale={rows.loading} onOpen={onOpenTurn} sort={sort} onSort={onSort} />
      )}
      {rows.more && (matched === null || matched > shown.length) && (
        <button type="button" className="more" onClick={rows.more}>
          显示更多轮次
        </button>
      )}
    </section>
  );
}
