import { useCallback, useEffect, useState } from "react";
import { listen } from "../bridge/transport";
import { BenchmarksView } from "../views/benchmarks/BenchmarksView";
import { SettingsView } from "../views/settings/SettingsView";
import { SourcesView } from "../views/sources/SourcesView";
import { OverviewView } from "../views/overview/OverviewView";
import { TaskDetailView } from "../views/tasks/TaskDetailView";
import { TasksView } from "../views/tasks/TasksView";
import { TurnDetailView } from "../views/turn/TurnDetailView";
import type { WindowAction } from "../window/windowControls";
import { CrashBoundary } from "./CrashBoundary";
import { DataChangedContext, DataVersionContext } from "./dataVersion";
import { navViewOf, type Route } from "./routes";
import { Sidebar } from "./Sidebar";
import { UpdateDialog } from "./update/UpdateDialog";
import { useUpdate } from "./update/useUpdate";
import { WindowChrome } from "./WindowChrome";

type Controls = typeof import("../window/windowControls");

function ActiveView({ route, onBack, onOpen }: { route: Route; onBack: () => void; onOpen: (route: Route) => void }) {
  switch (route.view) {
    case "overview":
      return <OverviewView />;
    case "tasks":
      return (
        <TasksView
          onOpenTask={(sessionRowid) => onOpen({ view: "task", sessionRowid, from: route })}
          onOpenTurn={(turnId) => onOpen({ view: "turn", turnId, from: route })}
        />
      );
    case "benchmarks":
      return <BenchmarksView />;
    case "sources":
      return <SourcesView />;
    case "settings":
      return <SettingsView />;
    case "task":
      return (
        <TaskDetailView
          sessionRowid={route.sessionRowid}
          onBack={onBack}
          onOpenTurn={(turnId) => onOpen({ view: "turn", turnId, from: route })}
          onOpenTask={(sessionRowid) => onOpen({ view: "task", sessionRowid, from: route })}
        />
      );
    case "turn":
      return (
        <TurnDetailView
          turnId={route.turnId}
          onBack={onBack}
          onOpenTask={(sessionRowid) => onOpen({ view: "task", sessionRowid, from: route })}
          onOpenTurn={(turnId) => onOpen({ view: "turn", turnId, from: route })}
        />
      );
  }
}

export function App() {
  const [route, setRoute] = useState<Route>({ view: "overview" });
  const [dataVersion, setDataVersion] = useState(0);
  const [controls, setControls] = useState<Controls | null>(null);
  const update = useUpdate();
  const bump = useCallback(() => setDataVersion((v) => v + 1), []);

  useEffect(() => listen("data-updated", bump), [bump]);

  useEffect(() => {
    let alive = true;
    import("../window/windowControls").then(
      (m) => alive && setControls(m),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const frameless = controls?.isFrameless() ?? false;
  const onWindowAction = (action: WindowAction) => controls?.windowAction(action);
  const onBack = () => setRoute((r) => (r.view === "task" || r.view === "turn" ? r.from : r));

  return (
    <CrashBoundary>
      <DataVersionContext.Provider value={dataVersion}>
        <DataChangedContext.Provider value={bump}>
          <div className="karman-backdrop" />
          <WindowChrome frameless={frameless} onAction={onWindowAction} />
          <div className={frameless ? "shell win-frameless" : "shell"}>
            <Sidebar
              active={navViewOf(route)}
              newerVersion={update.state.info?.has_update ? update.state.info.latest_version : null}
              onOpenUpdate={update.openDialog}
              onNavigate={(view) => setRoute({ view })}
              onScanned={bump}
            />
            <main className="main">
              <CrashBoundary key={JSON.stringify(route)}>
                <ActiveView route={route} onBack={onBack} onOpen={setRoute} />
              </CrashBoundary>
            </main>
          </div>
          {update.state.open && (
            <UpdateDialog state={update.state} onClose={update.closeDialog} onInstall={update.install} />
          )}
        </DataChangedContext.Provider>
      </DataVersionContext.Provider>
    </CrashBoundary>
  );
}
