// Speaker identification through the real program: a meeting whose far side
// is locked to one known participant teaches the program that participant's
// voice after the stop (a voice reference and its audio shard), and the next
// meeting with that participant recognises the voice live on an unlocked
// channel while another voice stays unassigned.
//
// The fixture speaker embedder hears the pitch of a tone as its "voice"
// (tests/fixtures/models_split.py), so two pitches are two people. The
// commands that add speakers and participants are not in the program yet,
// so the library rows are written straight into its SQLite file.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  playVoices,
  waitFor,
} from "./recording_tools.mjs";

// The fixture packs are those of the "v2" tier.
const SETTINGS = { asrModelVersion: "v2" };
const PYTHON = "/usr/bin/python3";
// The two voices: tones on the embedder's 100 Hz bins, far apart.
const KNOWN_HZ = 500;
const OTHER_HZ = 2000;
// A tone whose every 10 ms frame averages to zero gives the fixture
// recogniser nothing to spell, and a line without text is not stored: a
// small offset makes each voice say one word (its code, models_tdt.py) while
// adding almost nothing to the embedder's spectrum.
const KNOWN_OFFSET = 0.02;
const OTHER_OFFSET = 0.03;
// One continuous tone is one line: the voice gate closes it 1.04 s after the
// tone ends. Automatic enrolment takes only lines of 7 s or more whose
// embedding window (the embedder's whole 1 s windows) spans 7 s or more.
const TONE_SECONDS = 9;
const ENROL_SECONDS = 7;
const LINE_TIMEOUT_MS = 45_000;
// What a command answers before its body is in the build.
const NOT_BUILT = /is not available in this build yet/;
const HEARD_EVENTS = [
  "engine:event",
  "audio:processed",
  "voice_reference:created",
  "voice_reference:enrol_declined",
];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  const pulse = missingTestPulse(hasTool);
  if (pulse) return pulse;
  if (!fs.existsSync(PYTHON)) return `${PYTHON} is missing`;
  return false;
}

const skip = prerequisite();

/**
 * Runs statements on the program's library in one transaction, each
 * [sql, params], through Python's sqlite3 (the program's own writer may hold
 * the file for a moment, hence the generous busy timeout).
 */
function writeLibrary(place, statements) {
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

const insertSpeaker = (id, label, color) => [
  "INSERT INTO speaker (id, label, color, isUser) VALUES (?, ?, ?, 0)",
  [id, label, color],
];

/**
 * A scheduled meeting with one participant: the explicit join flips it to
 * the recording, with its participants known from the first line on (they
 * seed the live matcher and the channel lock at go-live).
 */
function scheduledMeeting(id, title, speakerId, channel) {
  const start = Date.now() / 1000 + 60;
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, state, source, scheduledStartAt, " +
        "scheduledTitle) VALUES (?, ?, ?, 'scheduled', 'manual', ?, ?)",
      [id, title, start, start, title],
    ],
    [
      "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) " +
        "VALUES (?, ?, ?, ?)",
      [id, speakerId, Date.now() / 1000, channel],
    ],
  ];
}

/** One voice for `seconds` (pitch and offset), then `silence` seconds of nothing. */
const voice = (hz, offset, seconds, silence) => ({ hz, offset, seconds, silence });

/** The main page with `invoke(cmd, args)` and the events it heard (`heard()`). */
async function openPage(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  await page.goto(url);
  await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  await page.evaluate(async (events) => {
    window.__heard = [];
    for (const event of events)
      await window.__vorma.listen(event, (payload) => window.__heard.push({ event, payload }));
  }, HEARD_EVENTS);
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}

/**
 * Joins the scheduled meeting from the page and waits until it records.
 * Answers false when the program cannot record yet.
 */
async function joinScheduled(page, meetingId) {
  const from = (await page.heard()).length;
  const answer = await page.invoke("engine_start_session", { scheduledMeetingId: meetingId }).then(
    () => ({ ok: true }),
    (error) => ({ ok: false, error: String(error?.message ?? error) }),
  );
  if (!answer.ok && NOT_BUILT.test(answer.error)) return false;
  assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
  const started = await nextHeard(
    page,
    "sessionStarted",
    from,
    (h) => engineEvent("sessionStarted")(h) || engineEvent("error")(h),
    60_000,
  );
  const failure = `the start failed: ${started.payload.message}`;
  assert.equal(started.payload.type, "sessionStarted", failure);
  assert.equal(started.payload.meetingId, meetingId, "the join recorded into another meeting");
  return true;
}

/** Stops the recording and waits for its post-stop work to finish. */
async function stopRecording(page, meetingId) {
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

/** The meeting's stored system lines that hold text, in start order. */
async function systemLines(page, meetingId) {
  const segments = await page.invoke("db_fetch_segments", { meetingId });
  return segments
    .filter((s) => s.source === "system" && String(s.text ?? "").trim() !== "")
    .sort((a, b) => a.startTime - b.startTime);
}

/** Waits for a system line not among `known` (ids) and answers it. */
async function nextSystemLine(page, meetingId, known = new Set()) {
  return waitFor(
    "a stored system line",
    async () => (await systemLines(page, meetingId)).find((s) => !known.has(s.id)),
    LINE_TIMEOUT_MS,
  );
}

const lineLength = (s) => s.endTime - s.startTime;

/** What a line was, for failure messages. */
const describeLine = (s) =>
  `${s.startTime.toFixed(2)}..${s.endTime.toFixed(2)} s (${lineLength(s).toFixed(2)} s), ` +
  `window ${s.embeddingWindowStartSec}+${s.embeddingWindowLenSec} s, ` +
  `speaker ${s.speakerId} (${s.assignmentKind}), text "${s.text.slice(0, 40)}"`;

function modeOf(file) {
  return fs.statSync(file).mode & 0o777;
}

describe("speaker identification across two recordings", { skip, timeout: 420_000 }, () => {
  const place = temporaryHome("vorma-speakers-");
  const dataDir = path.join(place.dirs.XDG_DATA_HOME, "vorma");
  const voicerefs = path.join(dataDir, "voicerefs");
  const sink = process.env.VORMA_TEST_SYSTEM_SINK;
  const speakerId = randomUUID();
  let browser;
  let program;
  let page;
  // Set once the first recording taught the program the known voice.
  let learnt = false;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, SETTINGS);
    program = await startProgram({ name: "speakers", place });
    page = await openPage(browser, program.url);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 30_000);
    writeLibrary(place, [insertSpeaker(speakerId, "Far Side", 3)]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a system channel locked to one participant teaches that participant's voice", async (t) => {
    const meetingId = randomUUID();
    writeLibrary(place, scheduledMeeting(meetingId, "Locked call", speakerId, "system"));
    // The recording locks the far side at go-live when its roster holds one person.
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 1 } });
    if (!(await joinScheduled(page, meetingId))) {
      t.skip("the program cannot record yet");
      return;
    }
    const live = await page.invoke("db_fetch_meeting", { id: meetingId });
    assert.equal(live.state, "recording");
    assert.equal(live.systemLocked, true, "the system channel was not locked at go-live");

    await playVoices(sink, path.join(place.home, "known.raw"), [
      voice(KNOWN_HZ, KNOWN_OFFSET, TONE_SECONDS, 2),
    ]);
    const line = await nextSystemLine(page, meetingId);
    t.diagnostic(`locked line: ${describeLine(line)}`);
    assert.ok(
      lineLength(line) >= ENROL_SECONDS && line.embeddingWindowLenSec >= ENROL_SECONDS,
      `the tone made a line too short to learn from: ${describeLine(line)}`,
    );
    assert.equal(line.speakerId, speakerId, `the locked line: ${describeLine(line)}`);

    const from = await stopRecording(page, meetingId);
    // The session's audio is kept for the references: one shard, private.
    const shard = path.join(voicerefs, `${meetingId}.0.mixed.data`);
    await waitFor(`the shard ${path.basename(shard)}`, () => fs.existsSync(shard), 10_000);
    assert.equal(modeOf(voicerefs).toString(8), "700", "the voicerefs folder's mode");
    assert.equal(modeOf(shard).toString(8), "600", "the shard's mode");
    assert.ok(fs.statSync(shard).size > 8, "the shard holds no audio");

    const created = await nextHeard(
      page,
      "voice_reference:created for the locked participant",
      from,
      (h) => h.event === "voice_reference:created" && h.payload?.speakerId === speakerId,
      30_000,
    ).catch(async (error) => {
      const declined = (await page.heard())
        .slice(from)
        .filter((h) => h.event === "voice_reference:enrol_declined");
      throw new Error(`${error.message}; declined: ${JSON.stringify(declined)}`);
    });
    assert.equal(created.payload.meetingId, meetingId);
    learnt = true;
  });

  test("the next meeting recognises the voice live and leaves another unassigned", async (t) => {
    if (!learnt) {
      t.skip("the first recording taught no voice");
      return;
    }
    const meetingId = randomUUID();
    writeLibrary(place, scheduledMeeting(meetingId, "Open call", speakerId, null));
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 0 } });
    assert.ok(await joinScheduled(page, meetingId), "the program can no longer record");
    const live = await page.invoke("db_fetch_meeting", { id: meetingId });
    assert.equal(live.systemLocked, false, "the system channel was locked");

    await playVoices(sink, path.join(place.home, "known-2.raw"), [
      voice(KNOWN_HZ, KNOWN_OFFSET, TONE_SECONDS, 2),
    ]);
    const known = await nextSystemLine(page, meetingId);
    t.diagnostic(`known voice: ${describeLine(known)}`);
    assert.equal(known.speakerId, speakerId, `the known voice's line: ${describeLine(known)}`);

    await playVoices(sink, path.join(place.home, "other.raw"), [
      voice(OTHER_HZ, OTHER_OFFSET, TONE_SECONDS, 2),
    ]);
    const other = await nextSystemLine(page, meetingId, new Set([known.id]));
    t.diagnostic(`other voice: ${describeLine(other)}`);
    assert.equal(other.speakerId, null, `the other voice's line: ${describeLine(other)}`);

    // Post-stop work keeps both decisions.
    await stopRecording(page, meetingId);
    const stored = new Map((await systemLines(page, meetingId)).map((s) => [s.id, s]));
    assert.equal(stored.get(known.id)?.speakerId, speakerId, "the known line lost its speaker");
    assert.equal(stored.get(other.id)?.speakerId, null, "the other line gained a speaker");
  });
});
