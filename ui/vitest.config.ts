import { defineConfig } from "vitest/config";

// The unit tests run on Vitest's own Vite; the build's settings (vite.config.ts) belong to the newer Vite of
// the build. TSX compiles by tsconfig's "react-jsx", so no plugin is needed here.
export default defineConfig({
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/testSetup.ts"],
  },
});
