// A RunTally server for one browser journey: a temporary HOME with a generated WorkBuddy history, the store
// scanned (unless a test wants it empty), and `runtally serve` on a free port.
import { test as base, expect, type Page } from "@playwright/test";
import { spawn, execFile, type ChildProcess } from "node:child_process";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdtemp, mkdir, rm, writeFile, chmod } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const repo = path.resolve(import.meta.dirname, "../..");
const bin = process.env["RUNTALLY_BIN"] ?? path.join(repo, "build/dev/app/runtally");
const gen = process.env["RUNTALLY_GEN"] ?? path.join(repo, "build/dev/tools/gen_workbuddy");
export const screenshotDir = path.join(repo, "build/e2e");

const DAY_MS = 86_400_000;

export interface ServerOptions {
  /** The generated history's size: transcripts and their lines in all. */
  history: { sessions: number; lines: number };
  /** Scan the generated history before the server starts. */
  scanned: boolean;
  /** Extra environment for the server, e.g. the update manifest address. */
  serverEnv: Record<string, string>;
  /** SQL run on the store (after the scan) before the server starts. */
  storeSql: string | null;
  /**
   * An update manifest to publish on a local update service; "{base}" in its texts becomes the service's address,
   * which also serves a small package at "/RunTally-update.zip". Without one, update checks fail at once.
   */
  updateManifest: Record<string, unknown> | null;
}

export interface RunTally {
  /** The page address including the token fragment. */
  url: string;
  home: string;
  /** Files the fake file manager was asked to show, one per line. */
  revealLog: string;
}

async function startServer(home: string, env: NodeJS.ProcessEnv): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(bin, ["serve"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const line = out.split("\n").find((l) => l.startsWith("http://"));
      if (line) resolve(line.trim());
    });
    child.on("exit", (code) => reject(new Error(`runtally serve exited with ${code} for ${home}: ${stderr}`)));
  });
  return { child, url };
}

export const test = base.extend<ServerOptions & { runtally: RunTally }>({
  history: [{ sessions: 24, lines: 4000 }, { option: true }],
  scanned: [true, { option: true }],
  serverEnv: [{}, { option: true }],
  storeSql: [null, { option: true }],
  updateManifest: [null, { option: true }],
  runtally: async ({ history, scanned, serverEnv, storeSql, updateManifest }, use) => {
    const home = await mkdtemp(path.join(tmpdir(), "runtally-e2e-"));
    // Sessions spread over the 60 days before now, so every time window has something to show.
    const start = Date.now() - 61 * DAY_MS;
    const size = ["--sessions", String(history.sessions), "--lines", String(history.lines)];
    await run(gen, ["--out", home, ...size, "--start", String(start)]);
    // Revealing a file calls the desktop's file manager; a stand-in records the request instead.
    const fakeBin = path.join(home, "fake-bin");
    const revealLog = path.join(home, "revealed.log");
    await mkdir(fakeBin);
    await writeFile(path.join(fakeBin, "dbus-send"), "#!/bin/sh\nexit 1\n");
    await writeFile(path.join(fakeBin, "xdg-open"), `#!/bin/sh\necho "$1" >> '${revealLog}'\n`);
    await chmod(path.join(fakeBin, "dbus-send"), 0o755);
    await chmod(path.join(fakeBin, "xdg-open"), 0o755);
    const updates = updateManifest ? await startUpdateService(updateManifest) : null;
    const env = {
      ...process.env,
      HOME: home,
      PATH: `${fakeBin}:${process.env["PATH"] ?? ""}`,
      // Nothing in a test reaches the real update service: with no manifest, the address refuses at once.
      RUNTALLY_UPDATE_URL: updates ? `${updates.base}/latest.json` : "http://127.0.0.1:9/latest.json",
      ...serverEnv,
    };
    if (scanned) await run(bin, ["scan"], { env });
    if (storeSql) {
      await mkdir(path.dirname(storePath(home)), { recursive: true });
      await run("sqlite3", [storePath(home), storeSql]);
    }
    const { child, url } = await startServer(home, env);
    await use({ url, home, revealLog });
    child.kill("SIGTERM");
    await new Promise((resolve) => (child.exitCode === null ? child.once("exit", resolve) : resolve(null)));
    updates?.server.close();
    await rm(home, { recursive: true, force: true });
  },
});

/** The bytes of the package the local update service hands out. */
export const updatePackage = Buffer.alloc(256 * 1024, 7);

async function startUpdateService(manifest: Record<string, unknown>): Promise<{ server: Server; base: string }> {
  let base = "";
  const server = createServer((req, res) => {
    if (req.url?.startsWith("/latest.json")) {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(manifest).replaceAll("{base}", base));
    } else if (req.url === "/RunTally-update.zip") {
      res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": updatePackage.length });
      res.end(updatePackage);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return { server, base };
}

export { expect };

/** Where RunTally keeps its store under a HOME. */
export function storePath(home: string): string {
  return path.join(home, "Library/Application Support/com.halvoren.runtally/runtally.db");
}

/** Saves a screenshot of the whole page under build/e2e/. */
export async function snap(page: Page, name: string): Promise<void> {
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: false });
}
