// The turn list: the newest turns for a filter, their total, and a "more" button. The total counts turns
// without any step too, which the list leaves out, so the header says so.
import type { TurnFilter } from "../../bridge/commands";
import type { TurnRow } from "../../bridge/results";
import { invoke } from "../../bridge/transport";
import { Banner, Empty } from "../../kit/kit";
import { formatCount } from "../../lib/format";
import { useCommand } from "../../lib/useCommand";
import { usePagedList } from "../../lib/usePagedList";
import { TurnTable } from "./TurnTable";

export const TURN_PAGE_SIZE = 50;

const turnId = (row: TurnRow) => row.id;

export function TurnList({ filter, onOpenTurn }: { filter: TurnFilter; onOpenTurn: (id: number) => void }) {
  const key = JSON.stringify(filter);
  const rows = usePagedList(
    `turns:${key}`,
    (offset, limit) => invoke("turns", { filter, limit, offset }),
    TURN_PAGE_SIZE,
    turnId,
  );
  const total = useCommand(`count:${key}`, () => invoke("count", { filter }));
  const shown = rows.data ?? [];
  return (
    <section className="block">
      <h2>
        最近的轮次
        {total.data !== null && (
          <span className="thin">
            显示 {formatCount(shown.length)} / 共 {formatCount(total.data)} 轮（总数含没有步骤、不在列表里的轮次）
          </span>
        )}
      </h2>
      <Banner message={rows.error ?? total.error} />
      {rows.data === null ? (
        !rows.error && <Empty>{rows.loading ? "正在读取…" : "没有数据"}</Empty>
      ) : shown.length === 0 ? (
        <Empty>还没有轮次。先在左侧扫描一次。</Empty>
      ) : (
        <TurnTable rows={shown} showTask stale={rows.loading} onOpen={onOpenTurn} />
      )}
      {rows.more && (total.data === null || total.data > shown.length) && (
        <button type="button" className="more" onClick={rows.more}>
          显示更多轮次
        </button>
      )}
    </section>
  );
}
