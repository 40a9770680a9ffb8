import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  error: Error | null;
}

/** Replaces the whole interface with the error text when rendering fails; reloading starts afresh. */
export class CrashBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(error, info.componentStack);
  }

  override render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="crash" role="alert">
        <h1>界面出错了</h1>
        <pre>{error.stack ?? error.message}</pre>
        <button type="button" className="inline-primary" onClick={() => window.location.reload()}>
          重新载入
        </button>
      </div>
    );
  }
}
