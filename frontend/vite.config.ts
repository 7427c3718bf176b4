// Vite builds the pages every window loads; JSX goes through Vite's own esbuild.
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  base: '/',
  plugins: [tailwindcss()],
  esbuild: { jsx: 'automatic' },
  // Vitest starts Vite's server, which resolves "localhost" unless told the
  // address; a minimal system without /etc/hosts cannot resolve it.
  server: { host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // Everything is served from the program itself: no inlined data URLs, so the
    // content security policy needs no data: source for scripts or styles.
    assetsInlineLimit: 0,
    // Two pages: every window's page, and the screenshot region picker.
    rollupOptions: {
      input: {
        index: decodeURIComponent(new URL('./index.html', import.meta.url).pathname),
        overlay: decodeURIComponent(new URL('./overlay.html', import.meta.url).pathname),
      },
    },
  },
  test: {
    // A DOM for the files that render or touch one; a file that uses none says
    // `// @vitest-environment node` on its first line and skips jsdom's set-up,
    // which costs more than most such files' tests.
    environment: 'jsdom',
    // A whole view drawn in jsdom can take seconds on a loaded machine; vitest's
    // 5 s default would name the machine's speed, not a fault (a hang still
    // ends at these bounds).
    testTimeout: 60_000,
    hookTimeout: 60_000,
    setupFiles: ['src/testing/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.mjs'],
    benchmark: { include: ['bench/**/*.bench.{ts,tsx}'] },
  },
});
