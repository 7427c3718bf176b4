// A new user's first language model in the built program: onboarded with no
// LLM, the user adds one in Settings and the next automatic summary (after a
// split of a finished meeting) is written by it; a server of the user's own
// on this machine that is down is named with its address in the Summary tab;
// and the meeting header reads a day the same way whatever the meeting's state.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { meetingView, showMeeting, tab } from "./meeting_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, readSettings, startSettingsRig, tabContent } from "./settings_tools.mjs";

const SPLIT = "d4e5f6a7-1b2c-4d3e-8f40-5a6b7c8d9e01";
const DOWN = "d4e5f6a7-1b2c-4d3e-8f40-5a6b7c8d9e02";
const LAST_WEEK = "d4e5f6a7-1b2c-4d3e-8f40-5a6b7c8d9e03";
const DOWN_PROFILE = "d4e5f6a7-0000-4000-8000-00000000d0f1";
const segmentId = (meetingId, i) => `${meetingId.slice(0, -4)}${meetingId.slice(-2)}${10 + i}`;
const LINES = [
  "We ship the release on Friday.",
  "Dana checks the notes first.",
  "Next we plan the launch party.",
  "Sam books the room.",
];

// Started today (a minute after midnight at the earliest), so that the header's day word applies.
const now = Date.now() / 1000;
const midnight = new Date().setHours(0, 0, 0, 0) / 1000;
const todayStart = Math.max(now - 900, midnight + 60);
const lastWeekStart = now - 8 * 86_400;

const meetingRows = () => {
  const meeting = (id, title, startedAt) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [id, title, startedAt, startedAt + 60],
  ];
  const lines = (id, startedAt) =>
    LINES.map((text, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [segmentId(id, i), id, text, i * 10, i * 10 + 8, startedAt + 60],
    ]);
  return [
    meeting(SPLIT, "Planning sync", todayStart),
    ...lines(SPLIT, todayStart),
    meeting(DOWN, "Lab review", todayStart),
    ...lines(DOWN, todayStart),
    meeting(LAST_WEEK, "Old sync", lastWeekStart),
    ...lines(LAST_WEEK, lastWeekStart),
  ];
};

// An address on this machine that nothing listens on.
async function closedAddress() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/v1`;
}

describe("a new user's first LLM", { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 180_000 }, () => {
  let rig;
  let page;
  let model;

  const settingsFile = () => readSettings(rig.place);
  const content = () => tabContent(page, "LLMs");
  const summaryOf = async (meetingId) => (await page.invoke("llm_summary_snapshot", { meetingId })).saved;

  before(async () => {
    model = await startModelServer();
    rig = await startSettingsRig({
      name: "first_llm",
      prefix: "vorma-first-llm-",
      // As after onboarding's "nothing for now": no profile, none chosen.
      settings: {
        autoSummarize: true,
        generateChapters: false,
        generateActionPoints: false,
        llm: { profiles: [], summaryProfileId: null },
      },
      beforeStart: (place) => writeLibrary(place, meetingRows()),
      servers: [model],
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("the first LLM added becomes the summary model and writes the next automatic summary", async () => {
    assert.equal(settingsFile().llm.summaryProfileId ?? null, null);
    await openTab(page, "LLMs");
    await content().getByText("No LLMs configured yet. Add one to enable summaries.").waitFor();
    await content().getByRole("button", { name: "Add an LLM" }).click();
    await page.locator('[data-testid="add-llm-sheet"] [data-provider="custom"]').click();
    const profile = await waitFor("the new profile in settings.json", () => settingsFile().llm.profiles[0]);
    assert.equal(settingsFile().llm.summaryProfileId, profile.id);

    const row = content().locator(`[data-testid="llm-profile"][data-profile-id="${profile.id}"]`);
    await row.getByRole("textbox", { name: "Base URL" }).fill(model.baseUrl);
    await row.getByRole("textbox", { name: "Model" }).fill("fake-1");
    await row.getByRole("textbox", { name: "Model" }).blur();
    await waitFor("the address and model saved", () => {
      const saved = settingsFile().llm.profiles.find((p) => p.id === profile.id);
      return saved?.baseUrl === model.baseUrl && saved?.model === "fake-1";
    });
    await saveScreenshot(page, "first-llm-added");

    // Each half of a split gets its automatic summary; any run's answer is the same notes.
    for (let i = 0; i < 8; i++) model.script({ pieces: ["## Notes\n\n", "Ship on Friday."] });
    const halves = await page.invoke("db_split_meeting", { meetingId: SPLIT, segmentId: segmentId(SPLIT, 2) });
    for (const id of [halves.original.id, halves.newMeeting.id])
      await waitFor(`the automatic summary of ${id}`, async () => (await summaryOf(id))?.content?.includes("Ship on Friday."), 45_000);
    const asked = model.requests().filter((r) => r.path === "/v1/chat/completions");
    assert.ok(asked.length >= 2, `${asked.length} requests reached the model`);
    assert.equal(asked[0].body.model, "fake-1");
  });

  test("a custom server on this machine that is down is named with its address", async () => {
    const address = await closedAddress();
    await page.invoke("settings_add_llm_profile", {
      profile: { id: DOWN_PROFILE, name: "Lab server", provider: "custom", model: "m", baseUrl: address },
    });
    // The first profile stays the summary model; this meeting asks for the lab server.
    assert.notEqual(settingsFile().llm.summaryProfileId, DOWN_PROFILE);
    await page.invoke("db_set_meeting_summary_recipe", { meetingId: DOWN, summaryProfileId: DOWN_PROFILE, summaryPromptId: null });

    await showMeeting(page, DOWN);
    await tab(page, "Summary").click();
    const summaryTab = page.locator("[data-phase]");
    await summaryTab.waitFor();
    await page.getByRole("button", { name: "Generate summary", exact: true }).first().click();
    await waitFor("the failed run", async () => (await summaryTab.getAttribute("data-phase")) === "error", 30_000);
    await summaryTab
      .getByText(`Could not connect to “Lab server” at ${address}. Make sure its server is running and try again.`)
      .waitFor();
    assert.equal(await summaryTab.getByText("local LLM server").count(), 0);
    await saveScreenshot(page, "first-llm-server-down");
  });

  test("the header of a meeting ended today reads Today, as while it recorded; another day its weekday", async () => {
    assert.equal(await page.title(), "vorma");
    const eyebrow = (id) => meetingView(page, id).locator('[data-testid="eyebrow"]');
    await showMeeting(page, DOWN);
    await waitFor("the ended meeting's day word", async () => (await eyebrow(DOWN).innerText()).startsWith("Today, "));
    const weekday = await page.evaluate((t) => new Date(t * 1000).toLocaleDateString(undefined, { weekday: "long" }), lastWeekStart);
    await showMeeting(page, LAST_WEEK);
    await waitFor("last week's weekday", async () => (await eyebrow(LAST_WEEK).innerText()).startsWith(`${weekday}, `));
  });
});
