import { useEffect, useState } from "react";
import { invoke } from "../bridge/transport";
import { NAV_ICONS } from "./icons";
import { NAV_ENTRIES, type NavView } from "./routes";
import { ScanBox } from "./ScanBox";

interface Props {
  active: NavView;
  onNavigate: (view: NavView) => void;
  onScanned: () => void;
}

export function Sidebar({ active, onNavigate, onScanned }: Props) {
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
          <span className="brand-telemetry">
            <span className="pulse-dot" />
            本地 · 离线
          </span>
          {/* The update dialog attaches here; until then the button only shows the version. */}
          <button type="button" className="version-btn" disabled title="当前版本">
            {version ? `v${version}` : "v—"}
          </button>
        </div>
      </div>
      <nav className="nav" aria-label="导航">
        {NAV_ENTRIES.map((entry) => (
          <button
            key={entry.view}
            type="button"
            className={entry.view === active ? "on" : undefined}
            aria-current={entry.view === active ? "page" : undefined}
            onClick={() => onNavigate(entry.view)}
          >
            {NAV_ICONS[entry.view]}
            {entry.label}
          </button>
        ))}
      </nav>
      <ScanBox onScanned={onScanned} />
    </aside>
  );
}
