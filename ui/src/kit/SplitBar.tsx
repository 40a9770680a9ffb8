// A split's share bar with its legend, as every view draws it.
import { splitShares, type Bucket, type SplitInput } from "../lib/timeSplit";
import { Legend, ShareBar } from "./kit";

/**
 * The share bar of a split with its legend: four shares of the accounted time that add up to 100%, and the tool
 * time with its waiting as the sum of two of them. `links` lets legend entries lead to the turns behind them.
 */
export function SplitBar({ split, links }: { split: SplitInput; links?: Partial<Record<Bucket, string>> }) {
  const { percent, toolWithWaiting, accounted } = splitShares(split);
  return (
    <>
      <ShareBar split={split} />
      <Legend values={percent} {...(links ? { links } : {})} />
      {accounted > 0 && (
        <p className="split-note muted">
          工具时间（含等待）= 工具 + 等待用户 = {toolWithWaiting}；收尾是最后一步之后到轮次结束的时间；四项都是计入时间（模型 + 工具 +
          收尾）的占比
        </p>
      )}
    </>
  );
}
