// What the speaker tests share: library rows written straight into the
// program's SQLite file (for what no command makes yet), a page that records
// the events it hears, joining a scheduled meeting and stopping it, and the
// stored lines of one source.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  startProgram,
} from "./harness.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  sessionStarted,
  waitFor,
} from "./recording_tools.mjs";

export const PYTHON = "/usr/bin/python3";

/** Why the library cannot be written from the tests, or false. */
export function missingLibraryWriter() {
  return skipOrFail(!fs.existsSync(PYTHON) && `${PYTHON} is missing`);
}

/**
 * Runs statements on the program's library in one transaction, each
 * [sql, params], through Python's sqlite3 (the program's own writer may hold
 * the file for a moment, hence the generous busy timeout).
 */
export function writeLibrary(place, statements) {
  const file = path.join(place.dirs.XDG_DATA_HOME, "vorma", "vorma.sqlite");
  const script = [
    "import json, sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)",
    "db.execute('PRAGMA foreign_keys = ON')",
    "db.execute('BEGIN IMMEDIATE')",
    "for sql, params in json.loads(sys.argv[2]): db.execute(sql, params)",
    "db.execute('COMMIT')",
  ].join("\n");
  execFileSync(PYTHON, ["-c", script, file, JSON.stringify(statements)], { stdio: "pipe" });
}

/** Rows of `sql` on the program's library, read-only, through Python's sqlite3. */
export function readLibrary(place, sql, params = []) {
  const file = path.join(place.dirs.XDG_DATA_HOME, "vorma", "vorma.sqlite");
  const script = [
    "import json, sqlite3, sys",
    "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True, timeout=30)",
    "db.row_factory = sqlite3.Row",
    "rows = db.execute(sys.argv[2], json.loads(sys.argv[3]))",
    "print(json.dumps([dict(r) for r in rows]))",
  ].join("\n");
  const output = execFileSync(PYTHON, ["-c", script, file, sql, JSON.stringify(params)], {
    encoding: "utf8",
  });
  return JSON.parse(output);
}

/** The JSON a non-owner surface receives fenced as library data. */
export function unfenced(text) {
  const lines = text.split("\n");
  assert.match(lines[0], /^\[vorma:library =+\]$/);
  const close = lines.lastIndexOf(lines[0].replace("[vorma:", "[/vorma:"));
  assert.ok(close > 1, `no closing fence in ${text.slice(0, 200)}`);
  return JSON.parse(lines.slice(2, close).join("\n"));
}

export const insertSpeaker = (id, label, color) => [
  "INSERT INTO speaker (id, label, color, isUser) VALUES (?, ?, ?, 0)",
  [id, label, color],
];

/**
 * A scheduled meeting, with one participant when `speakerId` is given: the
 * explicit join flips it to the recording, with its participants known from
 * the first line on (they seed the live matcher and the channel lock at go-live).
 */
export function scheduledMeeting(id, title, speakerId, channel) {
  const start = Date.now() / 1000 + 60;
  const rows = [
    [
      "INSERT INTO meeting (id, title, startedAt, state, source, scheduledStartAt, " +
        "scheduledTitle) VALUES (?, ?, ?, 'scheduled', 'manual', ?, ?)",
      [id, title, start, start, title],
    ],
  ];
  if (speakerId)
    rows.push([
      "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) " +
        "VALUES (?, ?, ?, ?)",
      [id, speakerId, Date.now() / 1000, channel],
    ]);
  return rows;
}

/** Matches a heard `speaker:batch_assigned` that names `segmentId`. */
export const batchNaming = (segmentId) => (h) =>
  h.event === "speaker:batch_assigned" &&
  (h.payload.assignments.some((a) => a.segmentId === segmentId) ||
    h.payload.unassignments.includes(segmentId));

/** One voice for `seconds` (pitch and offset), then `silence` seconds of nothing. */
export const voice = (hz, offset, seconds, silence) => ({ hz, offset, seconds, silence });

/**
 * The main page with `invoke(cmd, args)`, `attempt(cmd, args)` and the
 * `events` it heard (`heard()`: {event, payload, at}). With `chrome` false it
 * waits only for the command channel (a page still in onboarding).
 */
export async function openListeningPage(browser, url, events, { chrome = true } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  await page.goto(url);
  if (chrome) await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  else await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await page.evaluate(async (names) => {
    window.__heard = [];
    for (const name of names)
      await window.__vorma.listen(name, (payload) =>
        window.__heard.push({ event: name, payload, at: Date.now() }),
      );
  }, events);
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  // {ok, value} or {ok: false, error}: for answers that are meant to fail.
  page.attempt = (cmd, args = {}) =>
    page.evaluate(
      ([c, a]) =>
        window.__vorma.invoke(c, a).then(
          (value) => ({ ok: true, value }),
          (error) => ({ ok: false, error: String(error?.message ?? error) }),
        ),
      [cmd, args],
    );
  return page;
}

/** Why a speaker test that records fixture speech cannot run here, or null. */
export function missingSpeakerRig() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool) || missingLibraryWriter();
}

/**
 * The program on the fixture models (the "v2" tier) in `place`, onboarded,
 * with its main page listening to `events`, the models loaded and the
 * library `rows` written. `close()` ends it and removes the home.
 */
export async function startRecordingRig(place, name, events, rows = []) {
  const rig = {};
  rig.close = async () => {
    await rig.browser?.close();
    await rig.program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  };
  installFixtureModels(place);
  rig.browser = await launchBrowser();
  await completeOnboarding(rig.browser, place, { asrModelVersion: "v2" });
  rig.program = await startProgram({ name, place });
  rig.page = await openListeningPage(rig.browser, rig.program.url, events);
  await waitFor("the models", () => rig.page.invoke("engine_get_models_ready"), 30_000);
  if (rows.length > 0) writeLibrary(place, rows);
  return rig;
}

/** Joins the scheduled meeting from the page, waits until it records and answers its sessionStarted payload. */
export async function joinScheduled(page, meetingId) {
  const from = (await page.heard()).length;
  const answer = await page.attempt("engine_start_session", { scheduledMeetingId: meetingId });
  assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
  const started = await sessionStarted(page, from, undefined, 60_000);
  assert.equal(started.payload.meetingId, meetingId, "the join recorded into another meeting");
  return started.payload;
}

/** Stops the recording and waits for its post-stop work to finish. */
export async function stopRecording(page, meetingId) {
  const from = (await page.heard()).length;
  await page.invoke("engine_stop_session");
  await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", meetingId), 30_000);
  await nextHeard(
    page,
    "audio:processed",
    from,
    (h) => h.event === "audio:processed" && h.payload === meetingId,
    60_000,
  );
  return from;
}

/** The meeting's stored lines of `source` that hold text, in start order. */
export async function linesOf(page, meetingId, source = "system") {
  const segments = await page.invoke("db_fetch_segments", { meetingId });
  return segments
    .filter((s) => s.source === source && String(s.text ?? "").trim() !== "")
    .sort((a, b) => a.startTime - b.startTime);
}

/** Waits for a line of `source` not among `known` (ids) and answers it. */
export async function nextLine(page, meetingId, known = new Set(), source = "system", timeoutMs = 45_000) {
  return waitFor(
    `a stored ${source} line`,
    async () => (await linesOf(page, meetingId, source)).find((s) => !known.has(s.id)),
    timeoutMs,
  );
}

export const lineLength = (s) => s.endTime - s.startTime;

/** What a line was, for failure messages. */
export const describeLine = (s) =>
  `${s.startTime.toFixed(2)}..${s.endTime.toFixed(2)} s (${lineLength(s).toFixed(2)} s), ` +
  `window ${s.embeddingWindowStartSec}+${s.embeddingWindowLenSec} s, ` +
  `speaker ${s.speakerId} (${s.assignmentKind}), text "${s.text.slice(0, 40)}"`;
