// The turn list's own filters: a search over the whole store, switches for failed and waiting turns, and every
// active filter as a chip that removes it. All of them live in the address, so each change is one Back away.
import { formatCount } from "../../lib/format";
import { turnChips, type TurnQuery } from "../../lib/turnQuery";
import { FilterChip } from "./FilterChip";
import { SearchForm } from "./SearchForm";

export type ParamsChange = Record<string, string | null>;

export function TurnFilters({ query, onChange }: { query: TurnQuery; onChange: (change: ParamsChange) => void }) {
  const chips = turnChips(query);
  const toggle = (key: "failed" | "waiting", label: string) => (
    <button
      type="button"
      className={query[key] ? "group-tab on" : "group-tab"}
      aria-pressed={query[key] === true}
      onClick={() => onChange({ [key]: query[key] ? null : "1" })}
    >
      {label}
    </button>
  );
  return (
    <div className="tasks-toolbar">
      <div className="turn-filter-row">
        <SearchForm
          query={query.text ?? ""}
          onSearch={(text) => onChange({ tq: text === "" ? null : text })}
          label="搜索轮次"
          placeholder="按任务名称、分组、模型、工具或会话 ID 搜索轮次"
        />
        <div className="group-tabs" role="group" aria-label="只看">
          {toggle("failed", "失败的轮次")}
          {toggle("waiting", "等待用户的轮次")}
        </div>
      </div>
      {chips.length > 0 && (
        <div className="filter-chips" role="group" aria-label="当前筛选">
          {chips.map((chip) => (
            <FilterChip key={chip.label} label={chip.label} onClear={() => onChange(chip.clear)} />
          ))}
          {chips.length > 1 && (
            <button
              type="button"
              className="link-btn filter-chips-clear"
              onClick={() => onChange(Object.assign({}, ...chips.map((c) => c.clear)) as ParamsChange)}
            >
              全部去掉（{formatCount(chips.length)}）
            </button>
          )}
        </div>
      )}
    </div>
  );
}
