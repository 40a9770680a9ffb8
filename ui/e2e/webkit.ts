// The window's own engine for browser journeys: WebKitGTK's MiniBrowser on a virtual display, driven over WebDriver
// by WebKitWebDriver (Debian's webkit2gtk-driver), the same WebKitGTK the window is built on.
import { spawn, type ChildProcess } from "node:child_process";
import { createServer } from "node:net";
import type { AddressInfo } from "node:net";
import { writeFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { Builder, until, By, type WebDriver, type WebElement } from "selenium-webdriver";
import { screenshotDir, test as base } from "./runtally";

const MINI_BROWSER = process.env["RUNTALLY_MINIBROWSER"] ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const DRIVER = process.env["RUNTALLY_WEBKIT_DRIVER"] ?? "/usr/bin/WebKitWebDriver";

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** A virtual display of its own; Xvfb picks a free number and writes it to the pipe. */
async function startDisplay(): Promise<{ child: ChildProcess; display: string }> {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  const display = await new Promise<string>((resolve, reject) => {
    let out = "";
    child.stdio[3]?.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("\n")) resolve(`:${out.trim()}`);
    });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { child, display };
}

async function stop(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await new Promise((resolve) => child.once("exit", resolve));
}

export interface WebKit {
  driver: WebDriver;
  /** Sizes the page (not the browser's window, whose toolbar takes some height) to `width` x `height`. */
  resize(width: number, height: number): Promise<void>;
}

export const test = base.extend<object, { webkit: WebKit }>({
  webkit: [
    // Playwright reads a fixture's needs from its first parameter, which must be a pattern; this one needs none.
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const { child: xvfb, display } = await startDisplay();
      const port = await freePort();
      const env = { ...process.env, DISPLAY: display };
      const server = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], { env, stdio: "ignore" });
      try {
        const driver = await build(port);
        const resize = async (width: number, height: number) => {
          await driver.manage().window().setRect({ width, height });
          const [innerW, innerH] = (await driver.executeScript("return [innerWidth, innerHeight]")) as [number, number];
          await driver
            .manage()
            .window()
            .setRect({ width: width + (width - innerW), height: height + (height - innerH) });
        };
        await use({ driver, resize });
        await driver.quit();
      } finally {
        await stop(server);
        await stop(xvfb);
      }
    },
    { scope: "worker" },
  ],
});

/** The session, once WebKitWebDriver answers on its port. */
async function build(port: number): Promise<WebDriver> {
  const capabilities = {
    browserName: "MiniBrowser",
    "webkitgtk:browserOptions": { binary: MINI_BROWSER, args: ["--automation"] },
  };
  let last: unknown = null;
  for (let attempt = 0; attempt < 50; attempt++) {
    try {
      return await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    } catch (error) {
      last = error;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  throw new Error(`WebKitWebDriver did not start a session: ${String(last)}`);
}

/** The first element matching `css` once it is shown. */
export async function shown(driver: WebDriver, css: string, timeout = 20_000): Promise<WebElement> {
  const element = await driver.wait(until.elementLocated(By.css(css)), timeout, `nothing matches ${css}`);
  await driver.wait(until.elementIsVisible(element), timeout, `${css} is not shown`);
  return element;
}

/** Saves what the window shows under build/e2e/webkit/, where CI keeps it with the other screenshots. */
export async function snapWebKit(driver: WebDriver, name: string): Promise<void> {
  const dir = path.join(screenshotDir, "webkit");
  await mkdir(dir, { recursive: true });
  await writeFile(path.join(dir, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
}

export { expect } from "./runtally";
