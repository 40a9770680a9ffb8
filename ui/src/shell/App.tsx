import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { forgetAnswers, listen } from "../bridge/transport";
import { formatAddress, samePage, withParams, type Address } from "../lib/address";
import { restoreScroll, savedScroll, setScroller } from "../lib/historyPlace";
import { AddressContext, type AddressParams } from "../lib/useAddress";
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
import { useRouter } from "./router";
import { navViewOf } from "./routes";
import { Sidebar } from "./Sidebar";
import { UpdateDialog } from "./update/UpdateDialog";
import { useUpdate } from "./update/useUpdate";
import { WindowChrome } from "./WindowChrome";

type Controls = typeof import("../window/windowControls");

const TASKS: Address = { view: "tasks", params: {} };
const taskAddress = (id: number): Address => ({ view: "task", id, params: {} });
const turnAddress = (id: number): Address => ({ view: "turn", id, params: {} });

interface ViewProps {
  address: Address;
  open: (address: Address) => void;
  /** Back in history, or to `parent` when the entry before is not the app's. */
  back: (parent: Address) => void;
}

function ActiveView({ address, open, back }: ViewProps) {
  const openTask = (id: number) => open(taskAddress(id));
  const openTurn = (id: number) => open(turnAddress(id));
  switch (address.view) {
    case "overview":
      return <OverviewView />;
    case "tasks":
      return <TasksView onOpenTask={openTask} onOpenTurn={openTurn} />;
    case "benchmarks":
      return <BenchmarksView />;
    case "sources":
      return <SourcesView />;
    case "settings":
      return <SettingsView />;
    case "task":
      return <TaskDetailView sessionRowid={address.id} onBack={() => back(TASKS)} onOpenTurn={openTurn} onOpenTask={openTask} />;
    case "turn":
      return (
        <TurnDetailView
          turnId={address.id}
          onBack={(taskRowid) => back(taskRowid === undefined ? TASKS : taskAddress(taskRowid))}
          onOpenTask={openTask}
          onOpenTurn={openTurn}
        />
      );
  }
}

export function App() {
  const { address, arrival, navigate, back } = useRouter();
  const [dataVersion, setDataVersion] = useState(0);
  const [controls, setControls] = useState<Controls | null>(null);
  const update = useUpdate();
  const bump = useCallback(() => {
    forgetAnswers();
    setDataVersion((v) => v + 1);
  }, []);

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

  // Opening a row with the keyboard removes the row that held the focus. The new page's main area takes it, so the
  // keyboard goes on from the page rather than from the top of the document.
  const page = formatAddress({ ...address, params: {} });
  const mainRef = useRef<HTMLElement>(null);
  const firstPage = useRef(true);
  useEffect(() => {
    if (firstPage.current) {
      firstPage.current = false;
      return;
    }
    const focused = document.activeElement;
    if (focused === null || focused === document.body || !focused.isConnected) mainRef.current?.focus({ preventScroll: true });
  }, [page]);

  // A page opened from this one starts at its top; Back, Forward and a reload return to where that entry was left.
  const hash = formatAddress(address);
  const shownPage = useRef(page);
  useLayoutEffect(() => {
    const main = mainRef.current;
    const samePageShown = shownPage.current === page;
    shownPage.current = page;
    if (!main) return;
    setScroller(main);
    if (arrival === "pop" || arrival === "load") {
      const top = savedScroll();
      if (top !== null) return restoreScroll(main, top);
    }
    if (!samePageShown) main.scrollTop = 0;
    // Only a new address moves the scroll; `arrival` comes with it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hash]);

  const frameless = controls?.isFrameless() ?? false;
  const onWindowAction = (action: WindowAction) => controls?.windowAction(action);
  // The choices of the page shown; a late call from a page already left must not write into the next one.
  const params = useMemo<AddressParams>(
    () => ({
      params: address.params,
      setParams: (change, mode) =>
        navigate((current) => (samePage(current, address) ? { ...current, params: withParams(current.params, change) } : current), mode),
    }),
    [address, navigate],
  );

  return (
    <CrashBoundary>
      <DataVersionContext.Provider value={dataVersion}>
        <DataChangedContext.Provider value={bump}>
          <div className="karman-backdrop" />
          <WindowChrome frameless={frameless} onAction={onWindowAction} />
          <div className={frameless ? "shell win-frameless" : "shell"}>
            <Sidebar
              active={navViewOf(address)}
              newerVersion={update.state.info?.has_update ? update.state.info.latest_version : null}
              onOpenUpdate={update.openDialog}
              onNavigate={(view) => navigate({ view, params: {} }, "push")}
              onScanned={bump}
            />
            <main className="main" ref={mainRef} tabIndex={-1}>
              {/* A new page starts afresh; a new choice on the same page only re-renders it. */}
              <CrashBoundary key={formatAddress({ ...address, params: {} })}>
                <AddressContext.Provider value={params}>
                  <ActiveView address={address} open={(next) => navigate(next, "push")} back={back} />
                </AddressContext.Provider>
              </CrashBoundary>
            </main>
          </div>
          {update.state.open && <UpdateDialog state={update.state} onClose={update.closeDialog} onInstall={update.install} />}
        </DataChangedContext.Provider>
      </DataVersionContext.Provider>
    </CrashBoundary>
  );
}
