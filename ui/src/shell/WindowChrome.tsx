import type { WindowAction } from "../window/windowControls";
import { CloseIcon, MaximizeIcon, MinimizeIcon } from "./icons";

interface Props {
  frameless: boolean;
  onAction: (action: WindowAction) => void;
}

/** The strip the window is dragged by; in a frameless window it also holds the window buttons. */
export function WindowChrome({ frameless, onAction }: Props) {
  return (
    <div
      className="window-drag-strip"
      onPointerDown={(e) => {
        if (frameless && e.button === 0 && e.target === e.currentTarget) onAction("start-drag");
      }}
      onDoubleClick={(e) => {
        if (frameless && e.target === e.currentTarget) onAction("toggle-maximize");
      }}
    >
      {frameless && (
        <div className="win-controls">
          <button type="button" className="win-btn" title="最小化" onClick={() => onAction("minimize")}>
            <MinimizeIcon />
          </button>
          <button type="button" className="win-btn" title="最大化" onClick={() => onAction("toggle-maximize")}>
            <MaximizeIcon />
          </button>
          <button type="button" className="win-btn win-close" title="关闭" onClick={() => onAction("close")}>
            <CloseIcon />
          </button>
        </div>
      )}
    </div>
  );
}
