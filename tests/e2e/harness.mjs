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
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { chromium } from "playwright-core";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { missingTestPulse, playVoices, waitFor } from "./recording_tools.mjs";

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

/** Why the browser tests cannot run here, or false. */
export function missingPrerequisite() {
  if (!fs.existsSync(programPath())) return `the program is not built: ${programPath()}`;
  if (!findChromium()) return "chromium is not installed";
  return false;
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
  // The product's servers stay out of reach: the model and API addresses
  // point at a closed port on the loopback unless a test serves them.
  const env = {
    ...process.env,
    HOME: home,
    ...dirs,
    VORMA_SHELL: "loopback",
    VORMA_MODEL_BASE: "http://127.0.0.1:9",
    VORMA_API_BASE: "http://127.0.0.1:9",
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

/** Keeps `page.listening`: the events the page's current channel has a confirmed listener for. */
function trackListeners(page) {
  page.listening = new Set();
  page.on("websocket", (socket) => {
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
// Seeded libraries: meetings made the way the program makes them, through the
// page's own channel, so that the views read rows the real code wrote.
//
//   const place = temporaryHome();
//   const { page, meetings: [big] } = await seedLibrary(browser, place, [
//     { title: "Big meeting", lines: 5000, meetingNotes: "Agenda" },
//   ]);
//   await openMeeting(page, big.id);

// What a command answers before its body is in the build.
export const PENDING_COMMAND = /is not available in this build yet/;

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

/**
 * The refusal `cmd` answers while its back end is missing from this build, or
 * null once it has one. Probes with `args` (none by default): a built command
 * then fails on its arguments and changes nothing.
 */
export async function pendingRefusal(page, cmd, args = {}) {
  const answer = await attemptIn(page, cmd, args);
  return !answer.ok && PENDING_COMMAND.test(answer.error) ? answer.error : null;
}

/**
 * Skips the running test `t` when `cmd` is still pending in this build, with
 * the command's own refusal as the reason. Answers whether it skipped.
 */
export async function skipIfPending(t, page, cmd, args = {}) {
  const refusal = await pendingRefusal(page, cmd, args);
  if (refusal) t.skip(`needs ${cmd}: ${refusal}`);
  return refusal !== null;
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

/** The default text of seeded line `i`: words that hold no "aa", so a find for it counts only planted lines. */
export const seededLineText = (i) => `Seeded line ${i + 1} keeps its words`;

// The sound a seeded recording hears: a tone the fixture recogniser turns
// into words, then silence in which the voice gate ends the line.
const SEED_TONE = { hz: 437, seconds: 3, silence: 1, offset: 0 };
// Splits sent in one round trip of the page; each answers on its own.
const SPLIT_BATCH = 500;

/** Records `events` the page hears into `window.__seedHeard`. */
async function listenForSeeding(page, events) {
  await page.evaluate(async (names) => {
    window.__seedHeard ??= [];
    for (const name of names)
      await window.__vorma.listen(name, (payload) => window.__seedHeard.push({ event: name, payload }));
  }, events);
}

/**
 * The first event heard from index `from` on that is `event` and, for an
 * engine event, of one of `types`; with `payload`, the payload must equal it.
 */
async function heardWhile(page, what, { from, event, types, payload }, timeoutMs) {
  return waitFor(
    what,
    () =>
      page.evaluate(
        ([f, e, ts, p]) =>
          window.__seedHeard
            .slice(f)
            .find(
              (h) =>
                h.event === e &&
                (ts === null || ts.includes(h.payload?.type)) &&
                (p === null || h.payload === p),
            ) ?? null,
        [from, event, types ?? null, payload ?? null],
      ),
    timeoutMs,
  );
}

/**
 * Why a library cannot be seeded here (the program, chromium, the fixture
 * models or the test sound server is missing), or false.
 */
export function missingSeedRig() {
  return (
    missingPrerequisite() ||
    missingFixtureModels() ||
    missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"])
  );
}

/**
 * Fills the home `place` (from temporaryHome) with recorded meetings, only
 * through commands of the page's channel: the fixture speech packs, the
 * onboarding finished (`settings_set`, plus `settings`), then per spec in
 * `meetings` a real recording of fixture speech into the test microphone,
 * during which `screenshots` images are pasted, then its transcript grown to
 * `lines` lines (`lineText(i)` each, evenly timed over the recorded line) by
 * splitting, and its `important` lines, transcript `notes` ({line, text}),
 * `meetingNotes`, `actionPoints` ({description, done}) and `tags` written.
 *
 * Resolves the running program (stop it), its open page (with the models
 * loaded) and per meeting {id, title, lineIds, lineTexts, noteIds,
 * screenshotIds, actionPointIds, tagIds, tookMs}.
 */
export async function seedLibrary(browser, place, meetings, { settings = {}, name = "seed" } = {}) {
  installFixtureModels(place);
  await completeOnboarding(browser, place, { asrModelVersion: "v2", ...settings });
  const program = await startProgram({ name, place });
  try {
    const page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await listenForSeeding(page, ["engine:event", "audio:processed"]);
    await waitFor("the models", () => invokeIn(page, "engine_get_models_ready"), 30_000);
    const seeded = [];
    for (const [index, spec] of meetings.entries())
      seeded.push(await seedMeeting(page, place, spec, index));
    return { program, page, meetings: seeded };
  } catch (error) {
    await program.stop().catch(() => {});
    throw error;
  }
}

async function seedMeeting(page, place, spec, index) {
  const { title = `Seeded meeting ${index + 1}`, lines = 1, lineText = seededLineText } = spec;
  const began = Date.now();
  const meetingId = await recordFixtureSpeech(page, place, index, spec.screenshots ?? 0);
  // The stop opened the meeting: off it, the page does not refetch its
  // transcript after every split.
  await page.reload();
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await listenForSeeding(page, ["engine:event", "audio:processed"]);
  const recordedAt = Date.now();
  await invokeIn(page, "db_update_meeting_title", { id: meetingId, title });

  // Every line but the longest recorded one goes, so the meeting holds exactly `lines`.
  const recorded = await invokeIn(page, "db_fetch_segments", { meetingId });
  const voiced = recorded.filter((s) => String(s.text ?? "").trim() !== "");
  if (voiced.length === 0) throw new Error("the seeded recording stored no line with text");
  const root = voiced.reduce((a, b) => (b.endTime - b.startTime > a.endTime - a.startTime ? b : a));
  await Promise.all(
    recorded
      .filter((s) => s.id !== root.id)
      .map((s) => invokeIn(page, "db_delete_segment", { segmentId: s.id })),
  );
  const lineTexts = Array.from({ length: lines }, (_, i) => lineText(i));
  const lineIds = await growTranscript(page, root, lineTexts);
  const grownAt = Date.now();

  const annotate = (spec.important ?? []).map((i) =>
    invokeIn(page, "db_update_segment_annotations", {
      segmentId: lineIds[i],
      important: true,
      redacted: false,
    }),
  );
  await Promise.all(annotate);
  const segments = await invokeIn(page, "db_fetch_segments", { meetingId });
  const startOf = new Map(segments.map((s) => [s.id, s.startTime]));
  const now = Date.now() / 1000;
  const noteIds = [];
  for (const [n, note] of (spec.notes ?? []).entries()) {
    const id = randomUUID();
    const segmentId = note.line === undefined ? null : lineIds[note.line];
    await invokeIn(page, "db_insert_note", {
      note: {
        id,
        meetingId,
        segmentId,
        text: note.text,
        startTime: segmentId ? startOf.get(segmentId) : (note.startTime ?? null),
        createdAt: now + n,
        updatedAt: now + n,
        author: null,
      },
    });
    noteIds.push(id);
  }
  if (spec.meetingNotes !== undefined)
    await invokeIn(page, "db_update_meeting_notes", { id: meetingId, notes: spec.meetingNotes });
  const actionPointIds = [];
  for (const point of spec.actionPoints ?? []) {
    const stored = await invokeIn(page, "db_create_action_point", {
      meetingId,
      description: point.description,
      assigneeSpeakerId: null,
    });
    actionPointIds.push(stored.id);
    if (point.done)
      await invokeIn(page, "db_update_action_point", {
        id: stored.id,
        description: null,
        status: "done",
        assigneeSpeakerId: null,
        clearAssignee: false,
      });
  }
  const tagIds = [];
  for (const tagName of spec.tags ?? []) {
    const tag = await invokeIn(page, "db_create_tag", { name: tagName });
    await invokeIn(page, "db_add_meeting_tag", { meetingId, tagId: tag.id });
    tagIds.push(tag.id);
  }
  const chrome = await invokeIn(page, "db_get_meeting_chrome", { meetingId });
  const screenshotIds = (chrome.screenshots ?? []).map((s) => s.id);
  return {
    id: meetingId,
    title,
    lineIds,
    lineTexts,
    noteIds,
    screenshotIds,
    actionPointIds,
    tagIds,
    // How long the seeding took, for the suites' time budget.
    tookMs: { record: recordedAt - began, grow: grownAt - recordedAt, rest: Date.now() - grownAt },
  };
}

/**
 * Records one meeting of fixture speech into the test microphone, pasting
 * `screenshots` images while it records, and answers its id once its audio
 * is processed.
 */
async function recordFixtureSpeech(page, place, index, screenshots) {
  const from = await page.evaluate(() => window.__seedHeard.length);
  await invokeIn(page, "engine_start_session", {});
  const started = await heardWhile(
    page,
    "the seeded recording's start",
    { from, event: "engine:event", types: ["sessionStarted", "error"] },
    60_000,
  );
  if (started.payload.type !== "sessionStarted")
    throw new Error(`the seeded recording did not start: ${started.payload.message}`);
  const meetingId = started.payload.meetingId;
  const sink = process.env.VORMA_TEST_MIC_FEED_SINK;
  await playVoices(sink, path.join(place.home, `seed-${index}.raw`), [SEED_TONE]);
  await waitFor(
    "the seeded recording's line",
    async () =>
      (await invokeIn(page, "db_fetch_segments", { meetingId })).some(
        (s) => String(s.text ?? "").trim() !== "",
      ),
    45_000,
  );
  for (let n = 0; n < screenshots; n++) {
    const bytes = [...pngBytes(64, 36, [40 * n, 120, 200])];
    await invokeIn(page, "screenshot_persist_from_bytes", { meetingId, bytes });
  }
  await invokeIn(page, "engine_stop_session");
  await heardWhile(
    page,
    "the seeded recording's processed audio",
    { from, event: "audio:processed", payload: meetingId },
    60_000,
  );
  return meetingId;
}

/**
 * Turns the line `root` into one line per text of `texts`, evenly timed over
 * its span, and answers their ids in order (the first keeps root's). One text
 * edit gives it every word with its timing; then each round splits every
 * stretch of more than one line at its middle, so 5,000 lines take 13 rounds.
 */
async function growTranscript(page, root, texts) {
  const slot = (root.endTime - root.startTime) / texts.length;
  const timings = texts.flatMap((text, i) => {
    const words = text.split(/\s+/).filter(Boolean);
    const step = slot / words.length;
    return words.map((word, k) => ({
      word,
      startTime: root.startTime + i * slot + k * step,
      endTime: root.startTime + i * slot + (k + 1) * step,
    }));
  });
  await invokeIn(page, "db_update_segment_text", {
    segmentId: root.id,
    text: texts.join(" "),
    wordTimings: JSON.stringify(timings),
  });
  const ids = new Array(texts.length);
  ids[0] = root.id;
  let stretches = [[0, texts.length]];
  while (stretches.some(([a, b]) => b - a > 1)) {
    const next = [];
    const splits = [];
    for (const [a, b] of stretches) {
      if (b - a <= 1) continue;
      const mid = Math.floor((a + b) / 2);
      ids[mid] = randomUUID();
      const textBefore = texts.slice(a, mid).join(" ");
      splits.push({
        segmentId: ids[a],
        newId: ids[mid],
        textBefore,
        textAfter: texts.slice(mid, b).join(" "),
        splitOffset: textBefore.length,
      });
      next.push([a, mid], [mid, b]);
    }
    for (let at = 0; at < splits.length; at += SPLIT_BATCH)
      await page.evaluate(
        (batch) => Promise.all(batch.map((args) => window.__vorma.invoke("db_split_segment", args))),
        splits.slice(at, at + SPLIT_BATCH),
      );
    stretches = next;
  }
  return ids;
}
