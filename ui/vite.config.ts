import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// `npm run dev` talks to a running `runtally serve`; its address is given in RUNTALLY_URL.
const native = process.env["RUNTALLY_URL"] ?? "http://127.0.0.1:7878";

export default defineConfig({
  plugins: [react()],
  server: {
    // The window's development mode loads this address.
    port: 1420,
    strictPort: true,
    // The bridge checks Host and Origin against its own address: changeOrigin rewrites Host, and the Origin
    // header is set to the bridge's own, as if the page had been served by it.
    proxy: { "/ipc": { target: native, changeOrigin: true, headers: { origin: native } } },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The binary embeds a fixed set of files: one stylesheet, no inlined-asset surprises, no sourcemaps.
    cssCodeSplit: false,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
