import { defineConfig } from "@playwright/test";

// Browser journeys against a real `runtally serve` on generated data, driven in Debian's Chromium; the journeys of
// window-engine.e2e.ts drive WebKitGTK, the window's engine, over WebDriver instead.
// Screenshots go to build/e2e/ at the repository root, where CI keeps them as artifacts.
export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.e2e.ts",
  outputDir: "../build/e2e/results",
  // Every test starts its own server on its own HOME, but the machine has few cores and the binary is sanitised.
  workers: 1,
  timeout: 60_000,
  expect: { timeout: 15_000 },
  reporter: "list",
  use: {
    browserName: "chromium",
    launchOptions: { executablePath: process.env["RUNTALLY_CHROMIUM"] ?? "/usr/bin/chromium" },
    viewport: { width: 1440, height: 900 },
    locale: "zh-CN",
    trace: "off",
  },
  projects: [
    { name: "chromium", testIgnore: "**/window-engine.e2e.ts" },
    { name: "webkitgtk", testMatch: "**/window-engine.e2e.ts" },
  ],
});
