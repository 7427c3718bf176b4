// Smoke test of the gtk shell: the program starts on the X display, its front
// end comes up and makes its first call, the screen shows something, and a
// SIGTERM ends it cleanly.
//
//   DISPLAY=:99 node --test tests/e2e/gtk_smoke.test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { missingProgram } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const bin = process.env.VORMA_BIN ?? path.join(repo, "build/bin/vorma");
const artifacts = path.join(repo, "tests/e2e/artifacts");
const firstCallMark = "[PERF] src=main mark=first_ipc";

const skip = skipOrFail(!process.env.DISPLAY && "needs an X display (DISPLAY)") || missingProgram(bin);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A home of its own, with every XDG folder inside it.
function temporaryHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "vorma-gtk-"));
  const dirs = {
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { home, dirs };
}

function environment(home, dirs) {
  const env = { ...process.env, HOME: home, ...dirs, VORMA_SHELL: "gtk" };
  // The sound server of the test run lives in the outer runtime folder.
  const outer = process.env.XDG_RUNTIME_DIR;
  if (!env.PULSE_SERVER && outer && fs.existsSync(path.join(outer, "pulse/native")))
    env.PULSE_SERVER = `unix:${path.join(outer, "pulse/native")}`;
  return env;
}

// Resolves when `text` shows up in the child's output; rejects when the child
// ends first or the time is up.
function waitForOutput(child, output, text, timeoutMs) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => done(new Error(`no "${text}" within ${timeoutMs} ms`)), timeoutMs);
    const check = () => output.text.includes(text) && done();
    const exited = (code, signal) =>
      done(new Error(`the program ended first (code ${code}, signal ${signal})`));
    function done(error) {
      clearTimeout(timer);
      child.stdout.off("data", check);
      child.stderr.off("data", check);
      child.off("exit", exited);
      error ? reject(error) : resolve();
    }
    child.stdout.on("data", check);
    child.stderr.on("data", check);
    child.on("exit", exited);
    check();
  });
}

function waitForExit(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no exit within ${timeoutMs} ms`)), timeoutMs);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

function screenshot(file) {
  execFileSync("import", ["-window", "root", file], { stdio: "ignore" });
}

function standardDeviation(file) {
  const out = execFileSync("convert", [file, "-format", "%[fx:standard_deviation]", "info:"]);
  return Number.parseFloat(out.toString().trim());
}

// The number of pixels that differ between two pictures of the same size.
function differingPixels(a, b) {
  try {
    execFileSync("compare", ["-metric", "AE", a, b, "null:"], { stdio: "pipe" });
    return 0;
  } catch (error) {
    // compare exits 1 when the pictures differ and prints the count on stderr.
    const count = Number.parseFloat(String(error.stderr).trim());
    if (error.status === 1 && Number.isFinite(count)) return count;
    throw error;
  }
}

test("the gtk shell shows the front end and ends on SIGTERM", { skip, timeout: 90_000 }, async () => {
  const { home, dirs } = temporaryHome();
  const before = path.join(home, "before.png");
  const shot = path.join(home, "gtk-main.png");
  const output = { text: "" };
  let child;
  try {
    screenshot(before);
    child = spawn(bin, [], { env: environment(home, dirs), stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.on("data", (chunk) => (output.text += chunk));
    child.stderr.on("data", (chunk) => (output.text += chunk));

    await waitForOutput(child, output, firstCallMark, 30_000).catch((error) => {
      throw new Error(`${error.message}\n--- program output ---\n${output.text.slice(-4000)}`);
    });

    // The first call comes before the first paint is sure to be on screen:
    // look again until the picture holds still (an animated page never does;
    // then the last look counts).
    const previous = path.join(home, "previous.png");
    let deviation = 0;
    let changed = 0;
    for (let attempt = 0; attempt < 20; attempt++) {
      if (attempt > 0) fs.copyFileSync(shot, previous);
      screenshot(shot);
      deviation = standardDeviation(shot);
      changed = differingPixels(before, shot);
      const settled = attempt > 0 && differingPixels(previous, shot) === 0;
      if (deviation > 0 && changed > 0 && settled) break;
      await sleep(500);
    }
    fs.mkdirSync(artifacts, { recursive: true });
    fs.copyFileSync(shot, path.join(artifacts, "gtk-main.png"));
    assert.ok(deviation > 0, "the screen is one flat colour");
    assert.ok(changed > 0, "the screen did not change when the program started");

    child.kill("SIGTERM");
    const { code, signal } = await waitForExit(child, 15_000);
    assert.equal(signal, null, `ended by signal ${signal}`);
    assert.equal(code, 0, `exit code ${code}\n--- program output ---\n${output.text.slice(-4000)}`);
  } finally {
    if (child && child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    fs.rmSync(home, { recursive: true, force: true });
  }
});
