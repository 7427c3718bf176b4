// Quitting while work runs: SIGTERM (the path the tray's quit item and every
// other exit request take) during an import, right after a stop, during a
// summary's stream and during a recording ends the program with code 0,
// without a crash record, and leaves the library as the next start expects
// it: the import's meeting not left recording after the next start, the
// stopped meeting ended with its audio, the summary's stream closed and no
// run left in flight, the live meeting marked 'restarting' with its stored
// lines and taken up again by the next start. The recording comes last: the meeting it leaves 'restarting' would
// be resumed by any start within the minute after it.
import { after, before, describe, test } from "node:test";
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
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  playVoices,
  sessionStarted,
  waitFor,
  wordsFile,
} from "./recording_tools.mjs";

const HEARD_EVENTS = ["engine:event", "import:started", "audio:processed"];
// Generous: the exit joins the program's own threads for at most 10 s and
// then ends the spawned work.
const EXIT_BOUND_MS = 30_000;

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  if (!hasTool("sox")) return "sox is not installed";
  if (!fs.existsSync("/usr/bin/python3")) return "/usr/bin/python3 is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"]);
}

const skip = skipOrFail(prerequisite());

/** One row of the library's meeting table, read while no program runs. */
function storedMeeting(place, id) {
  const library = path.join(place.dirs.XDG_DATA_HOME, "vorma", "vorma.sqlite");
  const script =
    "import json, sqlite3, sys\n" +
    "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n" +
    "row = db.execute('SELECT state, endedAt FROM meeting WHERE id = ?', (sys.argv[2],)).fetchone()\n" +
    "lines = db.execute('SELECT count(*) FROM segment WHERE meetingId = ?', (sys.argv[2],)).fetchone()[0]\n" +
    "print(json.dumps(None if row is None else {'state': row[0], 'endedAt': row[1], 'lines': lines}))\n";
  const out = execFileSync("/usr/bin/python3", ["-c", script, library, id], { encoding: "utf8" });
  return JSON.parse(out);
}

/** Sends SIGTERM and resolves {code, signal} once the program has ended, within the bound. */
async function quit(program) {
  program.child.kill("SIGTERM");
  let timer;
  const ended = await Promise.race([
    program.exited,
    new Promise((resolve) => (timer = setTimeout(() => resolve(null), EXIT_BOUND_MS))),
  ]);
  clearTimeout(timer);
  await program.stop().catch(() => {}); // keeps its log; kills a program that hangs
  assert.notEqual(ended, null, `the program did not end within ${EXIT_BOUND_MS} ms of SIGTERM`);
  return ended;
}

function assertCleanExit(ended, program) {
  assert.deepEqual(ended, { code: 0, signal: null }, "the exit was not clean");
  const output = program.output();
  assert.doesNotMatch(output, /thread '[^']*' (crashed|failed)|terminate called/, "the exit crashed");
  assert.match(output, /\[EXIT\] ExitRequested fired/);
}

describe("quitting while work runs", { skip, timeout: 400_000 }, () => {
  const place = temporaryHome("vorma-quit-");
  const files = path.join(place.home, "to-import");
  let browser;
  let program;
  let page;

  /** A fresh start of the program with its page, the models loaded. */
  async function start(name) {
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  }

  /** Starts a recording, plays a tone into the microphone and waits for its line. */
  async function recordALine(tone) {
    const from = (await page.heard()).length;
    const answer = await page.attempt("engine_start_session", {});
    assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
    const id = (await sessionStarted(page, from, undefined, 60_000)).payload.meetingId;
    await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, tone), [
      { hz: 437, seconds: 2, silence: 0, offset: 0 },
    ]);
    await waitFor("a microphone line", async () => {
      const segments = await page.invoke("db_fetch_segments", { meetingId: id });
      return segments.some((s) => s.source === "microphone" && String(s.text ?? "").trim());
    }, 30_000);
    return { id, from };
  }

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(files, { recursive: true });
    browser = await launchBrowser();
    // No automatic summary: no language model is installed here.
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("during an import: exit 0, the next start leaves no import recording", async () => {
    await start("quit-import");
    const long = wordsFile(path.join(files, "long-import.wav"), 600);
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [long] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    const id = started.payload.meetingId;
    await nextHeard(page, "sessionStarted", from, engineEvent("sessionStarted", id), 30_000);
    await page.close();
    assertCleanExit(await quit(program), program);
    // An import is no live recording: the exit leaves its row for the next start.
    assert.match(program.output(), new RegExp(`Not marking import meeting ${id} for restart recovery`));

    // The next start runs, and the import is no live recording there.
    await start("quit-import-next");
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.ok(meeting === null || meeting.state !== "recording", `meeting: ${JSON.stringify(meeting)}`);
    await page.close();
    assertCleanExit(await quit(program), program);
  });
  test("right after a stop: exit 0, the meeting ended with its audio", async () => {
    await start("quit-after-stop");
    const { id, from } = await recordALine("tone-stop.raw");
    await page.invoke("engine_stop_session");
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", id), 30_000);
    // No wait for the post-stop work: the quit comes while it runs.
    await page.close();
    assertCleanExit(await quit(program), program);
    assert.equal(storedMeeting(place, id)?.state, "ended");

    // The next start finds the stopped meeting whole.
    await start("quit-after-stop-next");
    const meeting = await page.invoke("db_fetch_meeting", { id });
    assert.equal(meeting.state, "ended");
    const folder = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", id);
    await waitFor("the meeting's audio", () => fs.existsSync(path.join(folder, "audio.mp3")), 30_000);
    await page.close();
    assertCleanExit(await quit(program), program);
  });

  test("during a summary's stream: exit 0, the stream closed and no run left in flight", async () => {
    const model = await startModelServer();
    try {
      await start("quit-summary");
      const [meeting] = (await page.invoke("db_fetch_meetings", {})).filter((m) => m.state === "ended");
      assert.ok(meeting, "no ended meeting to summarise");
      await page.invoke("settings_set", {
        partial: {
          llm: {
            profiles: [{ id: "held", name: "Held model", provider: "custom", model: "held-1", baseUrl: model.baseUrl }],
            summaryProfileId: "held",
          },
        },
      });
      model.script({ pieces: ["Draft "], hold: true });
      await page.invoke("llm_summarize", { meetingId: meeting.id });
      await waitFor("the summary's request", () => model.requests().length > 0, 30_000);
      await waitFor("the run in flight", async () =>
        (await page.invoke("llm_summary_snapshot", { meetingId: meeting.id })).inFlight !== null,
      );
      await page.close();
      assertCleanExit(await quit(program), program);
      await waitFor("the stream's close", () => model.closed().includes(0), 10_000);

      await start("quit-summary-next");
      const snapshot = await page.invoke("llm_summary_snapshot", { meetingId: meeting.id });
      assert.equal(snapshot.inFlight, null);
      await page.close();
      assertCleanExit(await quit(program), program);
    } finally {
      await model.close();
    }
  });

  test("during a recording: exit 0, the meeting left 'restarting' with its lines", async () => {
    await start("quit-recording");
    const { id } = await recordALine("tone-recording.raw");
    await page.close();
    assertCleanExit(await quit(program), program);
    const stored = storedMeeting(place, id);
    assert.equal(stored?.state, "restarting", `stored: ${JSON.stringify(stored)}`);
    assert.ok(stored.endedAt > 0, "the marker carries no time");
    assert.ok(stored.lines > 0, "the recorded lines are gone");

    // Within the restart window the next start takes the meeting up again.
    await start("quit-recording-next");
    await waitFor("the resumed recording", async () => {
      const meeting = await page.invoke("db_fetch_meeting", { id });
      return meeting?.state === "recording";
    }, 60_000);
    // The row says recording before the resumed session is live, and a stop
    // leaves a start that is not live yet alone.
    const live = new RegExp(`Session live: meeting ${id.slice(0, 8)}\\S* at \\S+ \\(resume: true`);
    await waitFor("the resumed session live", () => live.test(program.output()), 60_000);
    const from = (await page.heard()).length;
    await page.invoke("engine_stop_session");
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", id), 30_000);
    await page.close();
    assertCleanExit(await quit(program), program);
    assert.equal(storedMeeting(place, id)?.state, "ended");
  });

});
