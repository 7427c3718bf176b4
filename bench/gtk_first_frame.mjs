// Start-up of the gtk shell: the real program on the X display, a fresh
// home each run. Prints the medians of the boot marks "window_shown" (the
// program shows the main window) and "first_frame" (the page has drawn two
// frames since), in milliseconds after the process was created, with the
// machine's load average; it prints and never fails on time.
//
//   DISPLAY=:99 node bench/gtk_first_frame.mjs     (scripts/bench runs it under Xvfb)
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const bin = process.env.VORMA_BIN ?? path.join(repo, "build/bin/vorma");
const RUNS = Number(process.env.VORMA_BENCH_RUNS ?? 5);
const TARGET_MS = 1000;
const RUN_TIMEOUT_MS = 30_000;
const MARKS = ["window_shown", "first_frame"];

function temporaryHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorma-gtk-bench-"));
  const dirs = {
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { home, env: { ...process.env, HOME: home, ...dirs, VORMA_SHELL: "gtk" } };
}

/** One start: the marks' times once "first_frame" is logged, then the program is ended. */
function oneStart() {
  const { home, env } = temporaryHome();
  const child = spawn(bin, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  const marks = {};
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => finish(new Error(`no first frame within ${RUN_TIMEOUT_MS} ms`)), RUN_TIMEOUT_MS);
    const read = (chunk) => {
      output += chunk;
      for (const match of output.matchAll(/\[PERF\] src=\S+ mark=(\w+) t=(-?\d+)ms/g))
        if (MARKS.includes(match[1])) marks[match[1]] ??= Number(match[2]);
      if (marks.first_frame !== undefined) finish();
    };
    const exited = (code, signal) => finish(new Error(`the program ended first (code ${code}, signal ${signal})`));
    function finish(error) {
      clearTimeout(timer);
      child.stdout.off("data", read);
      child.stderr.off("data", read);
      child.off("exit", exited);
      const ended = new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
      child.kill("SIGTERM");
      ended.then(() => {
        // The web view's helper processes may still be writing their caches.
        try {
          fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch {}
        if (error) reject(new Error(`${error.message}\n--- program output ---\n${output.slice(-2000)}`));
        else resolve(marks);
      });
    }
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.on("exit", exited);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function main() {
  if (!process.env.DISPLAY) return console.log("gtk first frame: skipped (needs an X display)");
  if (!fs.existsSync(bin)) return console.log(`gtk first frame: skipped (not built: ${bin})`);
  // Start-up times follow the machine's load: it is printed beside them.
  const load = () => os.loadavg()[0].toFixed(1);
  const loadBefore = load();
  const runs = [];
  for (let run = 0; run < RUNS; run++) runs.push(await oneStart());
  console.log(`gtk start-up: load ${loadBefore} before, ${load()} after, on ${os.cpus().length} cores`);
  for (const name of MARKS) {
    const values = runs.map((r) => r[name]).filter((v) => v !== undefined);
    console.log(
      `gtk start-up ${name}: median ${median(values)} ms over ${values.length} starts [${values.join(", ")}]` +
        (name === "first_frame" ? ` (target <= ${TARGET_MS} ms)` : ""),
    );
  }
}

main().catch((error) => {
  console.error(`gtk first frame: ${error.message}`);
  process.exitCode = 1;
});
