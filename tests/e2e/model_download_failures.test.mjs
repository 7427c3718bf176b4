// A model download that fails, seen through the running program: a failed
// download of the built-in local model leaves recording and importing on
// while every speech pack is installed, the status names the model that
// failed and the download state marks it failed; a summary on that model
// afterwards fails at once instead of downloading it again; an automatic
// summary that could not run on it leaves the summary tab and its button
// saying why, with the download's Retry; a retry of it shows its progress
// in place of the failure until it fails again; a failure of a model that no
// setting uses any more is no longer shown; and while the model does
// download, the summary tab says the model is being prepared and its button
// that the model is downloading.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { cannotRunLocalModel } from "./prerequisites.mjs";
import { emptyModelServer, installFixtureModels, missingFixtureModels } from "./models.mjs";
import { openMeetingAt, tab } from "./meeting_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite() || missingFixtureModels() || missingLibraryWriter();

const LOCAL_MODEL_PACKS = ["/llama-server-win-b9594.zip", "/qwen3.5-4b-gguf.zip"];
const DOWNLOAD_FAILED = "Couldn't download the local model. Check your connection and try again.";
const SPEECH_KINDS = ["asr", "preview", "vad", "diarizer", "ctcVocab"];

// Nothing uses the built-in model at first, so neither run fetches it before the test asks.
const SETTINGS = { asrModelVersion: "v2", autoSummarize: false };

const MEETING = "3c7e1a52-9b04-4f6d-8e21-5a0d7c9b1f34";
// Split, so that each half gets its automatic summary.
const SPLIT = "3c7e1a52-9b04-4f6d-8e21-5a0d7c9b1f35";
const splitLine = (i) => `${SPLIT.slice(0, -2)}2${i}`;
const meetingRows = () => {
  const ended = Date.now() / 1000 - 600;
  const splitLines = ["First we look at the plan.", "Then the budget.", "Then the hiring."];
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
        "VALUES (?, 'Planning', ?, ?, 'ended', 'manual')",
      [SPLIT, ended - 120, ended],
    ],
    ...splitLines.map((text, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [splitLine(i), SPLIT, text, i * 10, i * 10 + 8, ended],
    ]),
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
        "VALUES (?, 'Budget review', ?, ?, 'ended', 'manual')",
      [MEETING, ended - 120, ended],
    ],
    [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, 0, 8, ?)",
      [`${MEETING.slice(0, -2)}10`, MEETING, "We keep the budget as it is.", ended],
    ],
  ];
};

const localModelAsked = (asked) => asked.filter((url) => LOCAL_MODEL_PACKS.includes(url));

/** A home with every speech pack and one finished meeting, onboarded without the local model. */
async function preparedHome(browser, prefix) {
  const place = temporaryHome(prefix);
  installFixtureModels(place);
  await completeOnboarding(browser, place, SETTINGS);
  writeLibrary(place, meetingRows());
  return place;
}

async function openMain(browser, program, events) {
  const page = await openPage(browser, program.url);
  await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  await page.evaluate(async (names) => {
    window.__heard = [];
    for (const name of names)
      await window.__vorma.listen(name, (payload) => window.__heard.push({ event: name, payload }));
  }, events);
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}

const phaseIs = (page, status) => async () => (await page.invoke("download_get_state")).phase?.status === status;

describe("a failed download of the built-in local model", { skip, timeout: 180_000 }, () => {
  let place;
  let models;
  let browser;
  let program;
  let page;

  before(async () => {
    models = await emptyModelServer();
    browser = await launchBrowser();
    place = await preparedHome(browser, "vorma-llm-download-failed-");
    program = await startProgram({ name: "llm-download-failed", place, env: { VORMA_MODEL_BASE: models.base } });
    page = await openMain(browser, program, ["llm:error", "llm:model-progress"]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await models?.close();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("leaves recording on, names the model and marks both of its packs failed", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    await waitFor("the downloads complete", phaseIs(page, "complete"));
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    // Summaries on the built-in model: the optional batch fetches it, and the server has none.
    await page.invoke("settings_set", { partial: { autoSummarize: true } });
    await waitFor("the failed download", phaseIs(page, "failed"));
    assert.deepEqual(localModelAsked(models.asked).sort(), [...LOCAL_MODEL_PACKS].sort());

    const state = await page.invoke("download_get_state");
    assert.equal(state.models.llmServer.status, "failed");
    assert.equal(state.models.llmModel.status, "failed");
    for (const kind of SPEECH_KINDS) assert.equal(state.models[kind].status, "complete", kind);

    const chip = page.locator('[data-testid="status-chip"]');
    await chip.getByText("Local model download failed. The server returned an error.").waitFor();
    const record = page.locator('[data-testid="record-button"]');
    await waitFor("the record button enabled", () => record.isEnabled());
    assert.equal(await record.getAttribute("title"), null);
    const importButton = page.getByTestId("record-controls").getByRole("button", { name: "Import" });
    assert.equal(await importButton.isEnabled(), true);
  });

  test("a summary on it afterwards fails at once, without a second download", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    await waitFor("the failed download", phaseIs(page, "failed"));
    const asked = models.asked.length;
    const from = (await page.heard()).length;

    await openMeetingAt(page, MEETING);
    await tab(page, "Summary").click();
    // The tab offers no run for a model that is not downloaded: the summary is asked as a run would.
    await page.invoke("llm_summarize", { meetingId: MEETING });
    await page.locator('[data-phase="error"]').getByText(DOWNLOAD_FAILED).waitFor({ timeout: 20_000 });

    const heard = (await page.heard()).slice(from);
    assert.deepEqual(
      heard.filter((h) => h.event === "llm:error").map((h) => [h.payload.meetingId, h.payload.error]),
      [[MEETING, DOWNLOAD_FAILED]],
    );
    // The wait asked for nothing and told the views only that the model cannot load.
    assert.deepEqual(
      heard.filter((h) => h.event === "llm:model-progress").map((h) => h.payload.progress.status),
      ["error"],
    );
    assert.deepEqual(models.asked.slice(asked), []);
    assert.doesNotMatch(program.output(), /explicit fetch of \d+ group\(s\): \[LlmServer, LlmModel\]/);
    assert.equal((await page.invoke("download_get_state")).models.llmModel.status, "failed");
  });

  test("an automatic summary that could not run on it leaves the tab and its button saying why, with the download's Retry", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    await waitFor("the failed download", phaseIs(page, "failed"));
    const from = (await page.heard()).length;
    // Each half of a split is summarised on its own, on the built-in model the settings keep.
    const halves = await page.invoke("db_split_meeting", { meetingId: SPLIT, segmentId: splitLine(1) });
    const ids = [halves.original.id, halves.newMeeting.id];
    await waitFor("both automatic summaries failed", async () => {
      const failed = (await page.heard()).slice(from).filter((h) => h.event === "llm:error");
      return ids.every((id) => failed.some((h) => h.payload.meetingId === id && h.payload.error === DOWNLOAD_FAILED));
    });

    // Opened afterwards, with the failure notice left to the notification settings.
    await openMeetingAt(page, halves.original.id);
    await tab(page, "Summary").click();
    const idle = page.locator('[data-phase="idle"]');
    await idle.getByText("No summary yet.").waitFor();
    await idle.getByText(DOWNLOAD_FAILED).waitFor();
    const generate = page.getByRole("button", { name: "Generate summary", exact: true }).first();
    assert.equal(await generate.isDisabled(), true);
    await generate.hover();
    await page.getByRole("tooltip").getByText(DOWNLOAD_FAILED).waitFor();
    await saveScreenshot(page, "summary-local-download-failed");

    // Retry fetches the model again, as the settings row's does; the server still has none.
    const asked = localModelAsked(models.asked).length;
    await idle.getByRole("button", { name: "Retry" }).click();
    await waitFor("the local model asked for again", () => localModelAsked(models.asked).length > asked);
    await waitFor("its packs failed again", async () => {
      const state = await page.invoke("download_get_state");
      return state.models.llmServer.status === "failed" && state.models.llmModel.status === "failed";
    });
    await idle.getByText(DOWNLOAD_FAILED).waitFor();
    assert.deepEqual(page.errors, []);
  });
});

/** A model server that refuses every pack, or, while holding, keeps each request open until `release` refuses it. */
async function holdingModelServer() {
  const asked = [];
  const held = new Set();
  let holding = false;
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (holding) held.add(response);
    else response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    asked,
    hold: () => (holding = true),
    release: () => {
      holding = false;
      for (const response of held) response.writeHead(404).end();
      held.clear();
    },
    close: () => {
      for (const response of held) response.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

describe("a retried download of the built-in local model", { skip, timeout: 180_000 }, () => {
  const OWN_SERVER = "5d2f8a61-0c3b-4e7a-9f14-6b8e2d1c3a70";
  let place;
  let models;
  let browser;
  let program;
  let page;

  before(async () => {
    models = await holdingModelServer();
    browser = await launchBrowser();
    place = await preparedHome(browser, "vorma-llm-download-retried-");
    program = await startProgram({ name: "llm-download-retried", place, env: { VORMA_MODEL_BASE: models.base } });
    page = await openMain(browser, program, []);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await models?.close();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  const chip = () => page.locator('[data-testid="status-chip"]');
  const FAILED_CHIP = "Local model download failed. The server returned an error.";
  const chipSays = (text) => async () => ((await chip().count()) > 0 ? await chip().innerText() : "").includes(text);

  test("shows the retry's progress in place of the failure, and the failure again once it fails", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    await waitFor("the downloads complete", phaseIs(page, "complete"));
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
    await page.invoke("settings_set", { partial: { autoSummarize: true } });
    await waitFor("the failed download", phaseIs(page, "failed"));
    await chip().getByText(FAILED_CHIP).waitFor();

    await openMeetingAt(page, MEETING);
    await tab(page, "Summary").click();
    const idle = page.locator('[data-phase="idle"]');
    await idle.getByText(DOWNLOAD_FAILED).waitFor();

    // The retry's fetch is held open: it runs until the server answers.
    models.hold();
    const asked = localModelAsked(models.asked).length;
    await idle.getByRole("button", { name: "Retry" }).click();
    await waitFor("the local model asked for again", () => localModelAsked(models.asked).length > asked);
    await idle.getByText("Downloading the local model…").waitFor();
    assert.equal(await idle.getByText(DOWNLOAD_FAILED).count(), 0);
    assert.equal(await idle.getByRole("button", { name: "Retry" }).count(), 0);
    await waitFor("the chip showing the fetch", chipSays("Downloading LLM…"));
    assert.doesNotMatch(await chip().innerText(), /failed/);
    const generate = page.getByRole("button", { name: "Generate summary", exact: true }).first();
    assert.equal(await generate.isDisabled(), true);
    await generate.hover();
    await page.getByRole("tooltip").getByText("Downloading the local model…").waitFor();
    await saveScreenshot(page, "summary-local-download-retrying");
    // The manager's phase stays failed all along: the next start does not run the first batch again.
    const during = await page.invoke("download_get_state");
    assert.equal(during.phase.status, "failed");
    assert.equal(during.models.llmModel.status, "downloading");

    models.release();
    await waitFor("its packs failed again", async () => {
      const state = await page.invoke("download_get_state");
      return state.models.llmServer.status === "failed" && state.models.llmModel.status === "failed";
    });
    await idle.getByText(DOWNLOAD_FAILED).waitFor();
    await idle.getByRole("button", { name: "Retry" }).waitFor();
    await waitFor("the failure in the chip again", chipSays(FAILED_CHIP));
    assert.deepEqual(page.errors, []);
  });

  test("a failure of the model no setting uses any more is no longer shown", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    // Whatever the test before left held fails now.
    models.release();
    await waitFor("the failed download", phaseIs(page, "failed"));
    await waitFor("both packs failed", async () => {
      const state = await page.invoke("download_get_state");
      return state.models.llmServer.status === "failed" && state.models.llmModel.status === "failed";
    });
    await waitFor("the failure in the chip", chipSays(FAILED_CHIP));
    const { llm } = await page.invoke("settings_get");
    const builtIn = llm.summaryProfileId;
    const own = { id: OWN_SERVER, name: "My server", provider: "custom", model: "own-1", baseUrl: "http://127.0.0.1:9/v1" };
    await page.invoke("settings_set", { partial: { llm: { profiles: [...llm.profiles, own], summaryProfileId: OWN_SERVER } } });
    await waitFor("the failure gone", async () => !(await chipSays("failed")()));
    // Nothing was fetched or reset: only what the page says follows the settings.
    const state = await page.invoke("download_get_state");
    assert.equal(state.phase.status, "failed");
    assert.equal(state.models.llmModel.status, "failed");

    // Chosen again, the model's failure is shown again.
    await page.invoke("settings_set", { partial: { llm: { summaryProfileId: builtIn } } });
    await waitFor("the failure in the chip again", chipSays(FAILED_CHIP));
    assert.deepEqual(page.errors, []);
  });
});

/** A model server that never answers: every request is kept open until it closes. */
async function stallingModelServer() {
  const asked = [];
  const held = new Set();
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    held.add(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    asked,
    close: () => {
      for (const response of held) response.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

describe("a summary while the built-in local model downloads", { skip, timeout: 180_000 }, () => {
  let place;
  let models;
  let browser;
  let program;
  let page;

  before(async () => {
    models = await stallingModelServer();
    browser = await launchBrowser();
    place = await preparedHome(browser, "vorma-llm-downloading-");
    program = await startProgram({ name: "llm-downloading", place, env: { VORMA_MODEL_BASE: models.base } });
    page = await openMain(browser, program, ["llm:model-progress"]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    await models?.close();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("shows the model being prepared", async (t) => {
    const cannot = cannotRunLocalModel(program.output());
    if (cannot) {
      t.skip(cannot);
      return;
    }
    await waitFor("the downloads complete", phaseIs(page, "complete"));
    // The tab offers no button for a model that is not downloaded: the summary is asked as a run would.
    await page.invoke("llm_summarize", { meetingId: MEETING });
    await waitFor("the local model asked for", () => localModelAsked(models.asked).length > 0);

    // The tab opens while the download runs: it shows what the wait is at.
    await openMeetingAt(page, MEETING);
    await tab(page, "Summary").click();
    const summaryTab = page.locator("[data-phase]");
    await summaryTab.getByText("Preparing the local model").waitFor({ timeout: 20_000 });
    assert.equal(await summaryTab.getByText("Generating notes").count(), 0);
    const heard = await page.heard();
    assert.ok(
      heard.some((h) => h.event === "llm:model-progress" && h.payload.progress.status === "downloading"),
      JSON.stringify(heard),
    );
    // The toolbar's button says why it waits.
    await page.getByRole("button", { name: "Generate summary", exact: true }).first().hover();
    await page.getByRole("tooltip").getByText("Downloading the local model…").waitFor();
  });
});
