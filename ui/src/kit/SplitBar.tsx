// A split's share bar with its legend, as every view draws it.
import { formatPercent } from "../lib/format";
import { accountedMs, type SplitInput } from "../lib/timeSplit";
import { Legend, ShareBar } from "./kit";

/** The share bar of a split with its legend; waiting for the user is shown as the part of tool time it is. */
export function SplitBar({ split }: { split: SplitInput }) {
  const accounted = accountedMs(split);
  return (
    <>
      <ShareBar split={split} />
      <Legend
        values={{
          model: formatPercent(split.model_ms, accounted),
          tool: formatPercent(split.tool_ms, accounted),
          interaction: `其中 ${formatPercent(Math.min(split.tool_ms, split.interaction_ms), accounted)}`,
          other: formatPercent(split.other_ms, accounted),
        }}
      />
    </>
  );
}
