import { defineConfig } from "vitest/config";

// The unit tests run on Vitest's own Vite; the build's settings (vite.config.ts) belong to the newer Vite of
// the build. TSX compiles by tsconfig's "react-jsx", so no plugin is needed here.
export default defineConfig({
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/testSetup.ts"],
    // Stylesheets imported for their effect stay empty in tests; read as text ("?raw") they keep their content,
    // which the source tree's rules (src/structure.test.ts) look into.
    css: { include: [/\.css\?raw$/] },
  },
});
