// What the browser benchmarks share: `runtally serve` started on a home, and a page of Debian's Chromium (playwright
// from ui/node_modules) ready to open it.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";

const repo = path.resolve(import.meta.dirname, "..");
const { chromium } = createRequire(path.join(repo, "ui/package.json"))("@playwright/test");

export const defaultBinary = path.join(repo, "build/release/app/runtally");

/** Starts `runtally serve` with HOME at `home`; resolves with the process and the address it printed. */
export async function startServe(binary, home) {
  const server = spawn(binary, ["serve"], { env: { ...process.env, HOME: home }, stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (chunk) => {
      out += chunk.toString();
      const line = out.split("\n").find((l) => l.startsWith("http://"));
      if (line) resolve(line.trim());
    });
    server.on("exit", (code) => reject(new Error(`runtally serve exited with ${code}`)));
  });
  return { server, url };
}

/** A Chromium page of the window's default size, in Chinese. */
export async function openPage() {
  const browser = await chromium.launch({
    executablePath: process.env["RUNTALLY_CHROMIUM"] ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 }, locale: "zh-CN" });
  return { browser, page };
}
