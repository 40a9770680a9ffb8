// Window buttons and dragging for a frameless window. Loaded on demand by the shell: a framed window (and a
// browser on `runtally serve`) never needs it. The native window offers these actions through a WebKit script
// message handler named "runtallyWindow"; without that handler the window keeps its own frame.

export type WindowAction = "close" | "minimize" | "toggle-maximize" | "start-drag";

interface MessageHandler {
  postMessage(message: unknown): void;
}

function nativeHandler(): MessageHandler | undefined {
  const webkit = (window as { webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> } }).webkit;
  return webkit?.messageHandlers?.["runtallyWindow"];
}

export function isFrameless(): boolean {
  return nativeHandler() !== undefined;
}

export function windowAction(action: WindowAction): void {
  nativeHandler()?.postMessage({ action });
}
