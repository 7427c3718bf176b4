// Summary runs in the built program against a language model of the test's
// own: a regenerate that fails leaves the stored summary in view beside its
// error, the toolbar still offering to regenerate it; and a summary's
// metadata run tells the windows the meeting's new title before its chapters,
// run after run; a model that writes its events without a space after
// "data:" is read all the same; and an edit of a summary that is no longer
// stored is refused in a notice.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { showMeeting, tab } from "./meeting_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { waitFor } from "./recording_tools.mjs";
import { startSettingsRig } from "./settings_tools.mjs";

const PROFILE = "5b1e2c3d-0000-4000-8000-0000000000a1";
const SUMMARISED = "5b1e2c3d-4a5b-4c6d-8e7f-000000000001";
// Untitled meetings, so that each metadata run asks for a title.
const UNTITLED = [2, 3, 4, 5, 6].map((n) => `5b1e2c3d-4a5b-4c6d-8e7f-00000000000${n}`);
const STORED = "## Notes\n\nKeep the budget as it is.";
// Summarised by a model that writes "data:" without the space.
const TIGHT = "5b1e2c3d-4a5b-4c6d-8e7f-000000000007";
// Its summary is taken away while the editor shows it.
const EDITED = "5b1e2c3d-4a5b-4c6d-8e7f-000000000008";

const meetingRows = () => {
  const ended = Date.now() / 1000 - 600;
  const meeting = (id, title) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [id, title, ended - 60, ended],
  ];
  const line = (id) => [
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
      "VALUES (?, ?, 'microphone', 'We keep the budget as it is.', 0, 30, ?)",
    [`${id.slice(0, -4)}aa${id.slice(-2)}`, id, ended],
  ];
  const notes = (summaryId, meetingId) => [
    "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, generatedByProfileName) " +
      "VALUES (?, ?, 'notes', ?, ?, ?, 'Lab model')",
    [summaryId, meetingId, STORED, ended, PROFILE],
  ];
  return [
    meeting(SUMMARISED, "Budget review"),
    line(SUMMARISED),
    notes("5b1e2c3d-4a5b-4c6d-8e7f-0000000000f1", SUMMARISED),
    ...UNTITLED.flatMap((id) => [meeting(id, "New recording"), line(id)]),
    meeting(TIGHT, "Standup"),
    line(TIGHT),
    meeting(EDITED, "Budget follow-up"),
    line(EDITED),
    notes("5b1e2c3d-4a5b-4c6d-8e7f-0000000000f2", EDITED),
  ];
};

describe("summary runs", { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 180_000 }, () => {
  let rig;
  let page;
  let model;

  const heardSince = async (from) => (await page.heard()).slice(from);

  before(async () => {
    model = await startModelServer();
    rig = await startSettingsRig({
      name: "summary_runs",
      prefix: "vorma-summary-runs-",
      settings: {
        autoSummarize: false,
        generateChapters: true,
        generateActionPoints: false,
        llm: {
          profiles: [{ id: PROFILE, name: "Lab model", provider: "custom", model: "fake-1", baseUrl: model.baseUrl }],
          summaryProfileId: PROFILE,
        },
      },
      events: ["meeting:title_updated", "db:invalidated", "llm:complete", "llm:error"],
      beforeStart: (place) => writeLibrary(place, meetingRows()),
      servers: [model],
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("a regenerate that fails leaves the stored summary in view beside its error", async () => {
    await showMeeting(page, SUMMARISED);
    await tab(page, "Summary").click();
    const summaryTab = page.locator("[data-phase]");
    await summaryTab.getByText("Keep the budget as it is.").waitFor();
    assert.equal(await summaryTab.getAttribute("data-phase"), "complete");

    // Nothing is scripted: the model answers the run with an error.
    const from = (await page.heard()).length;
    const regenerate = page.getByRole("button", { name: "Regenerate", exact: true });
    await regenerate.first().click();
    await waitFor("the failed run", async () => (await heardSince(from)).some((h) => h.event === "llm:error"), 30_000);
    await page.locator('[data-phase="error"]').getByRole("alert").getByText("Something went wrong").waitFor();
    await page.locator('[data-phase="error"]').getByText("Keep the budget as it is.").waitFor();
    // The toolbar and the footer still offer to regenerate it; nothing offers to generate a first one.
    await waitFor("both regenerate buttons", async () => (await regenerate.count()) === 2);
    assert.equal(await page.getByRole("button", { name: "Generate summary", exact: true }).count(), 0);
    await saveScreenshot(page, "summary-regenerate-failed");

    const { saved } = await page.invoke("llm_summary_snapshot", { meetingId: SUMMARISED });
    assert.equal(saved.content, STORED);
    assert.deepEqual(page.errors, []);
  });

  test("a metadata run tells the windows the new title before the chapters, run after run", async () => {
    for (const [n, meetingId] of UNTITLED.entries()) {
      model.script({ pieces: ["## Notes\n\n", "Keep the budget."] });
      model.script({
        pieces: [JSON.stringify({ title: `Budget plan ${n}`, chapters: [{ timestamp: "00:00:00", title: "Budget" }] })],
      });
      const from = (await page.heard()).length;
      await page.invoke("llm_summarize", { meetingId });
      const done = (h) => h.event === "llm:complete" && h.payload.meetingId === meetingId;
      await waitFor(`the summary of ${meetingId}`, async () => (await heardSince(from)).some(done), 30_000);

      const heard = await heardSince(from);
      const titled = heard.findIndex((h) => h.event === "meeting:title_updated" && h.payload.meetingId === meetingId);
      const chapters = heard.findIndex((h) => h.event === "db:invalidated" && h.payload.domains.includes("chapters"));
      assert.ok(titled >= 0, `run ${n}: no title announced`);
      assert.equal(heard[titled].payload.title, `Budget plan ${n}`);
      assert.ok(chapters >= 0, `run ${n}: no chapters announced`);
      assert.ok(titled < chapters, `run ${n}: ${heard.map((h) => h.event).join(", ")}`);
    }
  });
  test("a model that writes no space after data: is read all the same", async () => {
    const asked = model.requests().length;
    model.script({ dataField: "data:", pieces: ["## Notes\n\n", "Ship on Friday."] });
    model.script({
      dataField: "data:",
      pieces: [JSON.stringify({ title: "Standup", chapters: [{ timestamp: "00:00:00", title: "Shipping" }] })],
    });
    const from = (await page.heard()).length;
    await page.invoke("llm_summarize", { meetingId: TIGHT });
    const done = (h) => (h.event === "llm:complete" || h.event === "llm:error") && h.payload.meetingId === TIGHT;
    await waitFor("the summary of the tight stream", async () => (await heardSince(from)).some(done), 30_000);
    assert.deepEqual((await heardSince(from)).filter((h) => h.event === "llm:error"), []);
    const { saved } = await page.invoke("llm_summary_snapshot", { meetingId: TIGHT });
    assert.equal(saved?.content, "## Notes\n\nShip on Friday.");
    await waitFor("the metadata call", async () => model.requests().length === asked + 2, 30_000);
  });

  test("an edit of a summary that is no longer stored is refused in a notice", async () => {
    await showMeeting(page, EDITED);
    await tab(page, "Summary").click();
    const summaryTab = page.locator('[data-phase="complete"]');
    await summaryTab.getByText("Keep the budget as it is.").waitFor();
    // Another hand removes the summary behind the view's back.
    writeLibrary(rig.place, [["DELETE FROM summary WHERE meetingId = ?", [EDITED]]]);

    await summaryTab.locator(".ProseMirror").getByText("Keep the budget as it is.").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" Or cut it.");
    const notice = page.getByRole("alert").filter({ hasText: "Couldn't save the summary" });
    await notice.filter({ hasText: "This meeting has no summary to edit." }).waitFor({ timeout: 10_000 });
    await saveScreenshot(page, "summary-edit-refused");
    assert.deepEqual(page.errors, []);
  });
});
