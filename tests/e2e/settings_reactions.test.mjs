// What the running program does when a setting changes: a new transcription
// tier whose packs are installed reloads the speech engine at once, or, during
// a recording, once the recording stops; a new saved system output moves the
// running capture to it; and after onboarding, starting to use the built-in
// local model makes the downloads fetch it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { emptyModelServer, installFixtureModels, missingFixtureModels } from "./models.mjs";
import { cannotRunLocalModel } from "./prerequisites.mjs";
import { engineEvent, missingTestPulse, nextHeard, sessionStarted, waitFor } from "./recording_tools.mjs";

const HEARD_EVENTS = ["engine:event", "engine:restarted"];
const FEED_SINK = process.env.VORMA_TEST_MIC_FEED_SINK ?? "vorma_test_mic_feed";

const missingModels = missingPrerequisite() || missingFixtureModels();
const missingRecording = missingModels || missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK"]);

const heardSince = async (page, from, match) => (await page.heard()).slice(from).filter(match);
const restarted = (h) => h.event === "engine:restarted";

describe("the engine follows the transcription tier", { skip: missingRecording, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-tier-reload-");
  let browser;
  let program;
  let page;

  before(async () => {
    // Every speech pack, so that both tiers can load.
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2" });
    program = await startProgram({ name: "settings-reactions-tier", place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("an installed tier reloads the engine at once", async () => {
    const from = (await page.heard()).length;
    await page.invoke("settings_set", { partial: { asrModelVersion: "v3" } });
    await nextHeard(page, "engine:restarted", from, restarted);
    assert.match(program.output(), /Engine restarted via settings change/);
    // The first tier's own "modelsReady" can still reach the page after `from`
    // (the engine counts as loaded a moment before it announces so), and the
    // event names no tier: whether the new tier's models are the ones loaded
    // is asked of the engine, and its announcement is heard besides.
    await waitFor("the models of the new tier", () => page.invoke("engine_get_models_ready"), 60_000);
    await nextHeard(page, "the announcement of the models", from, engineEvent("modelsReady"), 60_000);
  });

  test("during a recording the reload waits for the stop, and the capture follows a new output", async () => {
    const from = (await page.heard()).length;
    const answer = await page.attempt("engine_start_session", {});
    assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
    const started = await sessionStarted(page, from);
    const meetingId = started.payload.meetingId;

    await page.invoke("settings_set", { partial: { asrModelVersion: "v2" } });
    await waitFor("the deferred reload", () =>
      /Active or starting session — deferring engine reload until session ends/.test(program.output()),
    );
    await page.invoke("settings_set", {
      partial: { systemAudioOutput: { id: FEED_SINK, name: "Test Microphone Feed" } },
    });
    await waitFor("the capture on the new output", () =>
      program.output().includes(`[switch_output] → ${FEED_SINK}`),
    );
    assert.deepEqual(await heardSince(page, from, restarted), []);

    await page.invoke("engine_stop_session");
    await nextHeard(page, "sessionStopped", from, engineEvent("sessionStopped", meetingId));
    await waitFor(
      "the owed reload",
      () => /Engine reloaded with new model paths \(deferred\)/.test(program.output()),
      30_000,
    );
    await waitFor("the models of the tier", () => page.invoke("engine_get_models_ready"), 60_000);
    // The deferred reload announces nothing.
    assert.deepEqual(await heardSince(page, from, restarted), []);
  });
});

describe("the downloads follow the local model's use", { skip: missingModels, timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-local-model-wanted-");
  const LOCAL_MODEL_PACKS = ["/llama-server-win-b9594.zip", "/qwen3.5-4b-gguf.zip"];
  let models;
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    models = await emptyModelServer();
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    program = await startProgram({
      name: "settings-reactions-downloads",
      place,
      env: { VORMA_MODEL_BASE: models.base },
    });
    page = await openListeningPage(browser, program.url, []);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await models?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("using the built-in model after onboarding fetches it", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    // Nothing uses the local model: both batches end without fetching.
    await waitFor("the downloads complete", async () => {
      const state = await page.invoke("download_get_state");
      return state.phase?.status === "complete";
    });
    assert.deepEqual(models.asked, []);

    await page.invoke("settings_set", { partial: { autoSummarize: true } });
    await waitFor("the local model asked for", () =>
      LOCAL_MODEL_PACKS.some((pack) => models.asked.includes(pack)),
    );
    assert.match(program.output(), /Download: starting batch of 2 groups: \[LlmServer, LlmModel\]/);
  });
});
