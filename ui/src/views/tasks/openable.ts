// Props of a table row that opens a detail: by pointer, and by Enter or Space once focused with the keyboard.
import type { KeyboardEvent } from "react";

export function openable(open: () => void) {
  return {
    tabIndex: 0,
    onClick: open,
    onKeyDown: (e: KeyboardEvent) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        open();
      }
    },
  };
}
