import { useEffect, useState } from "react";
import { invoke } from "../bridge/transport";
import { NAV_ICONS } from "./icons";
import { NAV_ENTRIES, type NavView } from "./routes";
import { ScanBox } from "./ScanBox";

interface Props {
  active: NavView;
  /** The version a finished update check found newer than this one, if any. */
  newerVersion: string | null;
  onOpenUpdate: () => void;
  onNavigate: (view: NavView) => void;
  onScanned: () => void;
}

export function Sidebar({ active, newerVersion, onOpenUpdate, onNavigate, onScanned }: Props) {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    invoke("app_version").then(setVersion, () => setVersion(null));
  }, []);

  return (
    <aside className="sidebar">
      <div className="brand">
        <div className="brand-row">
          <img src="/app-icon.png" alt="" />
          <div>
            <div className="brand-name">RunTally</div>
            <div className="brand-sub">智能体运行时间账本</div>
          </div>
        </div>
        <div className="brand-telemetry-row">
          <span className="brand-telemetry" title="数据只在本机读取；只有点版本号检查更新时才联网">
            <span className="pulse-dot" />
            本地 · 离线
          </span>
          <button
            type="button"
            className={newerVersion ? "version-btn has-update" : "version-btn"}
            disabled={version === null}
            title={newerVersion ? `可更新到 v${newerVersion}` : "检查更新"}
            onClick={onOpenUpdate}
          >
            {newerVersion && <span className="version-dot" />}
            {version ? `v${version}` : "v—"}
          </button>
        </div>
        {newerVersion && <div className="version-hint">新版本 v{newerVersion} 可用，点版本号更新</div>}
      </div>
      <nav className="nav" aria-label="导航">
        {NAV_ENTRIES.map((entry) => (
          <button
            key={entry.view}
            type="button"
            className={entry.view === active ? "on" : undefined}
            aria-current={entry.view === active ? "page" : undefined}
            aria-label={entry.label}
            title={entry.label}
            onClick={() => onNavigate(entry.view)}
          >
            {NAV_ICONS[entry.view]}
            <span className="nav-label">{entry.label}</span>
          </button>
        ))}
      </nav>
      <ScanBox onScanned={onScanned} />
    </aside>
  );
}
