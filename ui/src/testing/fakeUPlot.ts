// uPlot draws on a canvas, which the test DOM lacks; views get this stand-in, which keeps what it was given.
import type uPlot from "uplot";

export default class FakePlot {
  static last: FakePlot | null = null;
  cursor: { idx: number | null } = { idx: null };

  constructor(
    readonly options: uPlot.Options,
    public data: uPlot.AlignedData,
    target: HTMLElement,
  ) {
    target.appendChild(document.createElement("canvas"));
    FakePlot.last = this;
  }

  /** Moves the pointer to a point, as hovering it would. */
  hover(idx: number | null) {
    this.cursor.idx = idx;
    for (const hook of this.options.hooks?.setCursor ?? []) hook?.(this as unknown as uPlot);
  }

  setData(data: uPlot.AlignedData) {
    this.data = data;
  }
  setSize() {}
  destroy() {}

  static paths = { bars: () => () => null };
}
