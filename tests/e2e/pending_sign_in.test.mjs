// Calendar sign-ins left open in the browser must not starve the program:
// with more sign-ins waiting than the runtime has workers, a recording stops
// with a post-meeting action whose web hook never answers, a file is imported
// and a summary streams from a model that holds its answer open, and still
// the commands the page lives on answer. Quitting while sign-ins wait ends the
// program promptly.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { startCalendarProviderServer } from "./calendar_provider_server.mjs";
import { installConsentRecorder, missingCalendarPrerequisite } from "./calendar_tools.mjs";
import { missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import {
  engineEvent,
  missingTestPulse,
  nextHeard,
  sessionStarted,
  waitFor,
  wordsFile,
} from "./recording_tools.mjs";

// More than the runtime's workers ever number (at most eight).
const SIGN_INS = 9;
// A generous bound: a command that waits behind a sign-in waits minutes.
const ANSWER_MS = 5_000;
// Quitting waits for no sign-in; the rest of the exit is quick here.
const EXIT_MS = 10_000;

const SUMMARY_MEETING = "5d2f8a61-3c4b-4e7d-9a10-b6c2e8f4a901";
const FAKE_MODEL = "b7e1c2d3-0000-4000-8000-0000000000aa";
const HOOK_ACTION = "c9a4e2f1-0000-4000-8000-0000000000bb";

function prerequisite() {
  const missing =
    missingCalendarPrerequisite() || missingFixtureModels() || missingLibraryWriter();
  if (missing) return missing;
  if (!hasTool("sox")) return "sox is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_FEED_SINK"]);
}

/** A web hook that takes every request and never answers it. */
async function startSilentHook() {
  const received = [];
  const server = http.createServer((req) => received.push(req.url));
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    received,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

/** Sends `cmd` from the page without waiting for its answer, which may never come. */
function sendAndLeave(page, cmd, args = {}) {
  page
    .evaluate(([c, a]) => window.__vorma.invoke(c, a).catch(() => {}), [cmd, args])
    // The page may close before the answer.
    .catch(() => {});
}

/** Starts `count` sign-ins from the page, alternating the kinds, and waits until each has opened the browser. */
async function leaveSignInsOpen(page, recorder, count) {
  const before = recorder.opened().length;
  // Each stays pending until its consent times out.
  for (let i = 0; i < count; i += 1)
    sendAndLeave(page, "calendar_connect_oauth", { kind: i % 2 === 0 ? "google" : "microsoft" });
  await waitFor(
    `${count} consent pages opened`,
    () => recorder.opened().length - before >= count,
    30_000,
  );
}

/** The command's answer, or a failure when none came within ANSWER_MS. */
async function answersPromptly(page, cmd, args = {}) {
  let timer;
  const timedOut = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${cmd} did not answer within ${ANSWER_MS} ms`)),
      ANSWER_MS,
    );
  });
  try {
    return await Promise.race([
      page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]),
      timedOut,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

describe("commands answer while sign-ins wait in the browser", { skip: skipOrFail(prerequisite()), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-e2e-pending-sign-in-");
  let providers;
  let model;
  let hook;
  let recorder;
  let browser;
  let program;
  let page;

  before(async () => {
    providers = await startCalendarProviderServer();
    model = await startModelServer();
    hook = await startSilentHook();
    recorder = installConsentRecorder(place);
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, {
      asrModelVersion: "v2",
      autoSummarize: false,
      generateChapters: false,
      generateActionPoints: false,
      llm: {
        profiles: [
          { id: FAKE_MODEL, name: "Fake model", provider: "custom", model: "fake-1", baseUrl: model.baseUrl },
        ],
        summaryProfileId: FAKE_MODEL,
      },
    });
    const ended = Date.now() / 1000 - 600;
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, 'Planning sync', ?, ?, 'ended', 'manual')",
        [SUMMARY_MEETING, ended - 120, ended],
      ],
      [
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', ?, 0, 8, ?)",
        [`${SUMMARY_MEETING.slice(0, -2)}11`, SUMMARY_MEETING, "We ship the release on Friday.", ended],
      ],
    ]);
    program = await startProgram({ place, env: providers.env, name: "pending-sign-in" });
    page = await openListeningPage(browser, program.url, ["engine:event", "import:started"]);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("settings_add_post_meeting_action", {
      action: {
        id: HOOK_ACTION,
        name: "Silent hook",
        enabled: true,
        destination: { kind: "webhook", url: `${hook.url}/in`, method: "post", tlsVerification: true },
        payload: {
          format: "json",
          sections: { notes: true, summary: true, actionPoints: true, chapters: true, transcript: true, timestamps: true, tags: true },
          dateFormat: "iso8601",
        },
      },
    });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await hook?.close();
    await model?.close();
    await providers?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a stop with post-meeting actions, an import and a summary run beside the waiting sign-ins", async () => {
    await leaveSignInsOpen(page, recorder, SIGN_INS);
    // Nothing answered a sign-in: each still waits for its browser.
    assert.equal(providers.grants.length, 0);

    let from = (await page.heard()).length;
    await answersPromptly(page, "engine_start_session", {});
    const started = await sessionStarted(page, from, undefined, 60_000);
    const meetingId = started.payload.meetingId;
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    from = (await page.heard()).length;
    sendAndLeave(page, "engine_stop_session");
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", meetingId), 30_000);

    const file = wordsFile(path.join(place.home, "to-import.wav"), 6);
    sendAndLeave(page, "engine_import_paths", { paths: [file] });

    model.script({ pieces: ["## Decisions\n\n", "Ship on"], hold: true });
    sendAndLeave(page, "llm_summarize", {
      meetingId: SUMMARY_MEETING,
      profileId: FAKE_MODEL,
      promptId: null,
      persistRecipe: false,
    });
    await waitFor("the summary stream to start", () => model.requests().length > 0, 30_000);
    await waitFor("the post-meeting web hook to be called", () => hook.received.length > 0, 60_000);
    await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 60_000);

    // Every round runs while the sign-ins, the held summary stream and the
    // stopped recording's post-stop work are all in flight.
    for (let round = 0; round < 3; round += 1) {
      const settings = await answersPromptly(page, "settings_get");
      assert.equal(settings.llm.summaryProfileId, FAKE_MODEL);
      const meetings = await answersPromptly(page, "db_fetch_meetings", {});
      assert.ok(Array.isArray(meetings), JSON.stringify(meetings).slice(0, 200));
      assert.ok(meetings.some((m) => m.id === SUMMARY_MEETING), "the seeded meeting is listed");
      const connections = await answersPromptly(page, "calendar_list_connections");
      assert.deepEqual(connections, []);
    }
    assert.equal(recorder.opened().length, SIGN_INS, "a sign-in opened the browser twice");
  });
});

describe("quitting while sign-ins wait in the browser", { skip: missingCalendarPrerequisite(), timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-e2e-pending-sign-in-exit-");
  let providers;
  let recorder;
  let browser;
  let program;

  before(async () => {
    providers = await startCalendarProviderServer();
    recorder = installConsentRecorder(place);
    browser = await launchBrowser();
    program = await startProgram({ place, env: providers.env, name: "pending-sign-in-exit" });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await providers?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("SIGTERM ends the program within seconds, not when the consents time out", async () => {
    const page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await leaveSignInsOpen(page, recorder, 3);

    const asked = Date.now();
    program.child.kill("SIGTERM");
    let timer;
    const ended = await Promise.race([
      program.exited,
      new Promise((resolve) => (timer = setTimeout(() => resolve(null), EXIT_MS))),
    ]);
    clearTimeout(timer);
    assert.ok(ended !== null, `the program still ran ${EXIT_MS} ms after SIGTERM`);
    assert.equal(ended.code, 0, `the program ended with ${JSON.stringify(ended)}`);
    console.log(`# exit took ${Date.now() - asked} ms with ${3} sign-ins waiting`);
  });
});
