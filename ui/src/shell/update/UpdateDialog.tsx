import { useEffect, useRef, type KeyboardEvent } from "react";
import { CloseIcon } from "../icons";
import type { UpdateState } from "./useUpdate";
import { noteItems, progressLabel, progressWidth, updateMessage } from "./updateText";

interface Props {
  state: UpdateState;
  onClose: () => void;
  onInstall: () => void;
}

export function UpdateDialog({ state, onClose, onInstall }: Props) {
  const { info, checking, checkError, phase, progress, installError } = state;
  const busy = phase === "installing" || phase === "finished";
  const newer = info?.has_update === true;
  // A forced update offers no "later"; the window can still be closed if installing fails.
  const dismissable = !busy && !(newer && info.force && phase !== "failed");
  const title = checking && !info ? "正在检查更新…" : newer ? "发现新版本" : info ? "已是最新版本" : "检查更新";
  const notes = newer ? noteItems(info.notes) : [];
  const failure = installError ?? checkError;
  const dialog = useRef<HTMLDivElement>(null);

  // Focus moves into the dialog when it opens and goes back where it was when it closes.
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    dialog.current?.focus();
    return () => before?.focus();
  }, []);

  // Tab and Shift+Tab stay inside; Esc closes what can be closed.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape" && dismissable) {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== "Tab" || !dialog.current) return;
    const stops = [...dialog.current.querySelectorAll<HTMLElement>("button:not([disabled]), summary, [href]")];
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!first || !last) {
      event.preventDefault();
      return;
    }
    const active = document.activeElement;
    if (event.shiftKey && (active === first || active === dialog.current)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="update-backdrop" role="presentation">
      <div ref={dialog} className="update-dialog" role="dialog" aria-modal="true" aria-label="版本更新" tabIndex={-1} onKeyDown={onKeyDown}>
        <div className="card update-card">
          <div className="update-header">
            <span className="update-kicker">版本更新</span>
            {dismissable && (
              <button type="button" className="update-close" title="关闭" onClick={onClose}>
                <CloseIcon />
              </button>
            )}
          </div>
          <div className="update-title-row">
            <img className="update-icon" src="/app-icon.png" alt="" />
            <div>
              <div className="update-title">{title}</div>
              {info && (
                <div className="update-meta">
                  v{info.current_version}
                  {newer && (
                    <>
                      {" → "}
                      <span className="update-ver-new">v{info.latest_version}</span>
                    </>
                  )}
                  {newer && info.pub_date && ` · ${info.pub_date.slice(0, 10)}`}
                </div>
              )}
            </div>
          </div>
          {notes.length > 0 && (
            <div className="update-notes">
              <div className="update-notes-label">更新内容</div>
              <ul>
                {notes.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
              </ul>
            </div>
          )}
          {busy && (
            <div className="update-progress-box">
              <div className="update-progress-label">
                {phase === "finished" ? "安装完成，RunTally 即将重新启动…" : progressLabel(progress)}
              </div>
              <div className="progress update-progress-track">
                <span style={{ width: `${phase === "finished" ? 100 : progressWidth(progress)}%` }} />
              </div>
            </div>
          )}
          {failure !== null && <UpdateFailure text={failure} />}
          <div className="update-actions">
            {dismissable && (
              <button type="button" className="btn-secondary" onClick={onClose}>
                {newer ? "稍后" : "关闭"}
              </button>
            )}
            {newer && info.download_url && (
              <button type="button" className="inline-primary" disabled={busy} onClick={onInstall}>
                {phase === "failed" ? "重试" : "立即更新"}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

function UpdateFailure({ text }: { text: string }) {
  const message = updateMessage(text);
  return (
    <div className={message.quiet ? "update-quiet" : "update-error"} role={message.quiet ? "status" : "alert"}>
      {message.summary}
      {message.detail && (
        <details className="update-detail">
          <summary>详情</summary>
          {message.detail}
        </details>
      )}
    </div>
  );
}
