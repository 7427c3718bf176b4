// Runs the built program in the loopback shell with a home of its own and
// drives its pages in Debian's chromium.
//
//   const program = await startProgram();
//   const browser = await launchBrowser();
//   const page = await browser.newPage();
//   await page.goto(program.url);
//   ...
//   assert.equal(await program.stop(), 0);
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import { skipOrFail } from "./prerequisites.mjs";
import { waitFor } from "./recording_tools.mjs";

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const artifacts = path.join(repo, "tests/e2e/artifacts");

const PAGE_LINE = "[shell] loopback page: ";
const START_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 20_000;

/** The program under test: $VORMA_BIN, else build/bin/vorma of this checkout. */
export function programPath() {
  return process.env.VORMA_BIN ?? path.join(repo, "build/bin/vorma");
}

/** Whether a command of that name is on PATH. */
export function hasTool(name) {
  try {
    execFileSync("sh", ["-c", `command -v ${name}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

/** Why the browser tests cannot run here, or false (prerequisites.mjs). */
export function missingPrerequisite() {
  return missingProgram() || skipOrFail(!findChromium() && "chromium is not installed");
}

/** Why the program at `file` (the one under test by default) cannot run here, or false. */
export function missingProgram(file = programPath()) {
  return skipOrFail(!fs.existsSync(file) && `the program is not built: ${file}`);
}

/** Why the command `name` cannot run here, or false. */
export function missingTool(name) {
  return skipOrFail(!hasTool(name) && `${name} is not installed`);
}

/** A fresh HOME (0700) with every XDG folder inside it. */
export function temporaryHome(prefix = "vorma-e2e-") {
  return homeAt(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
}

/** The folder `home` (made when missing) as a HOME like temporaryHome's, for a place that outlives a run. */
export function homeAt(home) {
  fs.mkdirSync(home, { recursive: true });
  fs.chmodSync(home, 0o700);
  const dirs = {
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
  };
  for (const dir of Object.values(dirs)) {
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    fs.chmodSync(dir, 0o700);
  }
  return { home, dirs };
}

function programEnvironment(home, dirs, extra) {
  // The product's servers stay out of reach: the model, API and sync
  // addresses point at a closed port on the loopback unless a test serves them.
  const env = {
    ...process.env,
    HOME: home,
    ...dirs,
    VORMA_SHELL: "loopback",
    VORMA_MODEL_BASE: "http://127.0.0.1:9",
    VORMA_API_BASE: "http://127.0.0.1:9",
    VORMA_SYNC_BASE: "http://127.0.0.1:9",
    ...extra,
  };
  // The test run's sound server lives in the outer runtime folder.
  const outer = process.env.XDG_RUNTIME_DIR;
  if (!env.PULSE_SERVER && outer && fs.existsSync(path.join(outer, "pulse/native")))
    env.PULSE_SERVER = `unix:${path.join(outer, "pulse/native")}`;
  return env;
}

/** The page address in one line of the program's log, or null. */
export function pageAddress(text) {
  const at = text.indexOf(PAGE_LINE);
  if (at < 0) return null;
  const rest = text.slice(at + PAGE_LINE.length);
  const match = /^\S+/.exec(rest);
  return match ? match[0] : null;
}

/**
 * Starts the program in `place` (from temporaryHome) without waiting for
 * anything: the child, its standard error so far (`output()`) and `exited`,
 * which resolves {code, signal} once the child has ended and its output is
 * read. For launches that end by themselves, or that serve no page (gtk).
 */
export function spawnProgram({ args = [], env = {}, place }) {
  const child = spawn(programPath(), args, {
    env: programEnvironment(place.home, place.dirs, env),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  child.stdout.resume();
  const exited = new Promise((resolve) => {
    child.once("close", (code, signal) => resolve({ code, signal }));
    child.once("error", (error) => {
      stderr += `\n[harness] spawn failed: ${error.message}\n`;
      resolve({ code: null, signal: null });
    });
  });
  return { child, output: () => stderr, exited };
}

/**
 * Starts the program and resolves once it has logged its page address.
 * Returns the address (`url`, `origin`, `port`, `token`), the child, its
 * output so far (`output()`), and `stop()`, which sends SIGTERM and resolves
 * the exit code (null when a signal ended it).
 */
export async function startProgram({ args = [], env = {}, name = "loopback", place } = {}) {
  // A caller that passes `place` (from temporaryHome) keeps it across starts.
  const { home, dirs } = place ?? temporaryHome();
  const ownHome = place === undefined;
  const child = spawn(programPath(), args, {
    env: programEnvironment(home, dirs, env),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  let stdout = "";
  child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  child.stdout.setEncoding("utf8").on("data", (chunk) => (stdout += chunk));
  const exited = new Promise((resolve) => {
    child.once("exit", (code, signal) => resolve({ code, signal }));
    // A failed spawn may never report an exit.
    child.once("error", (error) => {
      stderr += `\n[harness] spawn failed: ${error.message}\n`;
      resolve({ code: null, signal: null });
    });
  });

  const output = () => stderr;
  const saveOutput = () => {
    fs.mkdirSync(artifacts, { recursive: true });
    fs.writeFileSync(path.join(artifacts, `${name}.stderr.log`), stderr);
    if (stdout) fs.writeFileSync(path.join(artifacts, `${name}.stdout.log`), stdout);
  };

  let stopping = null;
  const stop = () => {
    stopping ??= (async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      let timer;
      const outcome = await Promise.race([
        exited,
        new Promise((resolve) => (timer = setTimeout(() => resolve(null), STOP_TIMEOUT_MS))),
      ]);
      clearTimeout(timer);
      saveOutput();
      if (outcome === null) {
        child.kill("SIGKILL");
        await exited;
        if (ownHome) fs.rmSync(home, { recursive: true, force: true });
        throw new Error(`the program did not exit within ${STOP_TIMEOUT_MS} ms of SIGTERM`);
      }
      if (ownHome && !process.env.VORMA_E2E_KEEP_HOME)
        fs.rmSync(home, { recursive: true, force: true });
      return outcome.code;
    })();
    return stopping;
  };

  let url;
  try {
    url = await waitForPageAddress(child, () => stderr, exited);
  } catch (error) {
    await stop().catch(() => {});
    throw new Error(`${error.message}\n--- program stderr (last lines) ---\n${tail(stderr)}`);
  }
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token: parsed.searchParams.get("token"),
    home,
    child,
    output,
    exited,
    stop,
  };
}

function waitForPageAddress(child, text, exited) {
  return new Promise((resolve, reject) => {
    let timer;
    const finish = (error, url) => {
      clearTimeout(timer);
      child.stderr.off("data", check);
      error ? reject(error) : resolve(url);
    };
    const check = () => {
      const url = pageAddress(text());
      if (url) finish(null, url);
    };
    timer = setTimeout(
      () => finish(new Error(`no "${PAGE_LINE.trim()}" line within ${START_TIMEOUT_MS} ms`)),
      START_TIMEOUT_MS,
    );
    exited.then(({ code, signal }) =>
      finish(new Error(`the program ended before serving its page (code ${code}, signal ${signal})`)),
    );
    child.stderr.on("data", check);
    check();
  });
}

function tail(text, lines = 40) {
  return text.split("\n").slice(-lines).join("\n");
}

/** Debian's chromium: /usr/bin/chromium, else the first chromium on PATH, else null. */
export function findChromium() {
  const candidates = ["/usr/bin/chromium"];
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    if (!dir) continue;
    candidates.push(path.join(dir, "chromium"), path.join(dir, "chromium-browser"));
  }
  for (const file of candidates) {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // next candidate
    }
  }
  return null;
}

/** A headless chromium; close it with `browser.close()`. */
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error("chromium is not installed (apt-get install chromium)");
  return chromium.launch({
    executablePath,
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/**
 * Starts the program once in `place` (from temporaryHome) to mark onboarding
 * done, with any further settings in `settings`, so that the next start in
 * `place` opens the application.
 */
export async function completeOnboarding(browser, place, settings = {}) {
  const first = await startProgram({ name: "onboarding", place });
  try {
    const page = await openPage(browser, first.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await page.evaluate(
      (partial) => window.__vorma.invoke("settings_set", { partial }),
      { ...settings, onboardingCompleted: true },
    );
    await page.close();
  } catch (error) {
    await first.stop().catch(() => {});
    throw error;
  }
  const code = await first.stop();
  if (code !== 0) throw new Error(`the onboarding run exited with ${code}`);
}

/**
 * Opens a page that records its errors and console lines (`page.errors`,
 * `page.consoleLines`) and the events its channel listens to
 * (`page.listening`, emptied when a reload opens a new channel).
 */
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.consoleLines = [];
  page.on("pageerror", (error) => page.errors.push(error));
  page.on("console", (message) => page.consoleLines.push(`${message.type()}: ${message.text()}`));
  trackListeners(page);
  await page.goto(url);
  return page;
}

/**
 * Whether `socket` is the channel of `page`'s own document: the main page also
 * shows the program's other windows in frames, each with a channel of its own.
 */
export function isPageChannel(page, socket) {
  const label = (address) => new URL(address).searchParams.get("label") || "main";
  return label(socket.url()) === label(page.url());
}

/** Keeps `page.listening`: the events the page's current channel has a confirmed listener for. */
function trackListeners(page) {
  page.listening = new Set();
  page.on("websocket", (socket) => {
    if (!isPageChannel(page, socket)) return;
    const listening = new Set();
    page.listening = listening;
    const asked = new Map();
    socket.on("framesent", ({ payload }) => {
      const frame = JSON.parse(String(payload));
      if (frame.t === "listen") asked.set(frame.id, frame.event);
    });
    socket.on("framereceived", ({ payload }) => {
      const frame = JSON.parse(String(payload));
      if (frame.t === "listening" && asked.has(frame.id)) listening.add(asked.get(frame.id));
    });
  });
}

/** Waits until the page (from openPage) listens to `event`: an emit before that is lost. */
export function pageListens(page, event, timeoutMs = 15_000) {
  return waitFor(`the page's listener of ${event}`, () => page.listening?.has(event), timeoutMs);
}

// ---------------------------------------------------------------------------
// Seeded libraries (seeding.mjs): meetings made the way the program makes
// them, through the page's own channel, so that the views read rows the real
// code wrote; and the page helpers the seeded tests share.
//
//   const place = temporaryHome();
//   const { page, meetings: [big] } = await seedLibrary(browser, place, [
//     { title: "Big meeting", lines: 5000, meetingNotes: "Agenda" },
//   ]);
//   await openMeeting(page, big.id);
export { missingSeedRig, seedLibrary, seededLineText } from "./seeding.mjs";

/** `cmd` answered in the page: its value, or throws with the program's error text. */
export function invokeIn(page, cmd, args = {}) {
  return page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
}

/** `cmd` answered in the page as {ok, value} or {ok: false, error}. */
export function attemptIn(page, cmd, args = {}) {
  return page.evaluate(
    ([c, a]) =>
      window.__vorma.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: String(error?.message ?? error) }),
      ),
    [cmd, args],
  );
}

/** Opens meeting `meetingId` in the page (from openPage), as the program's own navigation does. */
export async function openMeeting(page, meetingId) {
  await pageListens(page, "meeting:navigate");
  await page.evaluate((id) => window.__vorma.emit("meeting:navigate", id), meetingId);
}

/** A saved screenshot under artifacts/, named `name`.png. */
export async function saveScreenshot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
}

/** A `width`×`height` PNG of one `rgb` colour, as the bytes a clipboard would hold. */
export function pngBytes(width, height, [r, g, b]) {
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB, no interlace
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
