// The update check and installation as the shell keeps them: the last check's result, whether the dialog is
// open, and the install's phase, progress and error.
import { useCallback, useEffect, useState } from "react";
import type { UpdateInfo, UpdateProgress } from "../../bridge/results";
import { invoke, listen } from "../../bridge/transport";
import { errorMessage } from "../../lib/errors";

export type InstallPhase = "idle" | "installing" | "finished" | "failed";

export interface UpdateState {
  info: UpdateInfo | null;
  checking: boolean;
  checkError: string | null;
  open: boolean;
  phase: InstallPhase;
  progress: UpdateProgress | null;
  installError: string | null;
}

export function useUpdate() {
  const [state, setState] = useState<UpdateState>({
    info: null,
    checking: false,
    checkError: null,
    open: false,
    phase: "idle",
    progress: null,
    installError: null,
  });

  const check = useCallback(() => {
    setState((s) => ({ ...s, checking: true, checkError: null }));
    invoke("check_update").then(
      (info) => setState((s) => ({ ...s, info, checking: false })),
      (error: unknown) => setState((s) => ({ ...s, checking: false, checkError: errorMessage(error) })),
    );
  }, []);

  // No check at start: the app stays offline unless the user asks (the version button).

  const installing = state.phase === "installing";
  useEffect(() => {
    if (!installing) return;
    return listen("runtally://update-progress", (progress) => setState((s) => ({ ...s, progress })));
  }, [installing]);

  const openDialog = useCallback(() => {
    setState((s) => ({ ...s, open: true }));
    check();
  }, [check]);

  const closeDialog = useCallback(() => setState((s) => (s.phase === "installing" ? s : { ...s, open: false })), []);

  const install = useCallback(() => {
    const info = state.info;
    if (!info?.download_url) return;
    setState((s) => ({ ...s, phase: "installing", progress: null, installError: null }));
    const args = info.sha256 ? { downloadUrl: info.download_url, sha256: info.sha256 } : { downloadUrl: info.download_url };
    invoke("install_update", args).then(
      () => setState((s) => ({ ...s, phase: "finished" })),
      (error: unknown) => setState((s) => ({ ...s, phase: "failed", installError: errorMessage(error) })),
    );
  }, [state.info]);

  return { state, openDialog, closeDialog, install };
}
