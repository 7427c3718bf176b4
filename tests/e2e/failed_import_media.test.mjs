// What an interrupted import kept plays and exports from its meeting view:
// the meeting is failed and has no end time, yet the view offers the player,
// whose bar spans the audio's own length, and the export and "Send to" menus;
// a failed meeting that kept nothing offers neither.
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
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";
import { meetingView, showMeeting, transport } from "./meeting_tools.mjs";
import { skipOrFail } from "./prerequisites.mjs";

const KEPT = "5d2e8f10-3a4b-4c6d-9e7f-0a1b2c3d4e50";
const EMPTY = "5d2e8f10-3a4b-4c6d-9e7f-0a1b2c3d4e51";
const AUDIO_SECONDS = 6;
const LINE = "We kept the first part of the board call.";

function prerequisite() {
  const missing = missingPrerequisite() || missingLibraryWriter();
  if (missing) return missing;
  return hasTool("sox") ? false : "sox is not installed";
}

function libraryRows() {
  const startedAt = Math.floor(Date.now() / 1000) - 3600;
  const failed = (id, name) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, contentKind, sourceFilename) " +
      "VALUES (?, ?, ?, NULL, 'failed', 'imported', 'import', ?)",
    [id, name, startedAt, `${name}.wav`],
  ];
  return [
    failed(KEPT, "board call"),
    failed(EMPTY, "nothing kept"),
    [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'system', ?, 0, 4, ?)",
      [`${KEPT.slice(0, -2)}60`, KEPT, LINE, startedAt],
    ],
  ];
}

describe("an interrupted import's kept work", { skip: skipOrFail(prerequisite()), timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-failed-import-media-");
  let browser;
  let program;
  let page;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    writeLibrary(place, libraryRows());
    const folder = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", KEPT);
    fs.mkdirSync(folder, { recursive: true });
    execFileSync("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", path.join(folder, "audio.wav"),
      "synth", String(AUDIO_SECONDS), "sine", "440", "vol", "0.3"]);
    program = await startProgram({ name: "failed-import-media", place });
    page = await openListeningPage(browser, program.url, ["db:invalidated"]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("plays over the audio's own length and offers the exports", async () => {
    const stored = await page.invoke("db_fetch_meeting", { id: KEPT });
    assert.equal(stored.state, "failed");
    assert.equal(stored.endedAt ?? null, null);

    await showMeeting(page, KEPT);
    const view = meetingView(page, KEPT);
    await view.getByText(LINE).first().waitFor({ timeout: 15_000 });
    const bar = view.locator('[data-testid="player-bar"]');
    await bar.waitFor({ timeout: 15_000 });
    await transport(page, "Play").waitFor({ timeout: 15_000 });
    const position = view.getByTestId("player-position");
    await position.filter({ hasText: `/ 0:0${AUDIO_SECONDS}` }).waitFor({ timeout: 15_000 });
    await view.getByRole("button", { name: "Export recording" }).waitFor();
    await view.getByRole("button", { name: "Send to" }).waitFor();
    await saveScreenshot(page, "failed-import-kept-work");

    await transport(page, "Play").click();
    await transport(page, "Pause").waitFor({ timeout: 10_000 });
    await transport(page, "Pause").click();

    // The export composes from what was kept.
    await view.getByRole("button", { name: "Export recording" }).click();
    await page.getByRole("menuitem", { name: "Save as markdown" }).or(page.getByText("Save as markdown")).first().waitFor();
    await page.keyboard.press("Escape");
  });

  test("a failed meeting that kept nothing offers no player and no exports", async () => {
    await showMeeting(page, EMPTY);
    const view = meetingView(page, EMPTY);
    await view.waitFor();
    await view.getByRole("button", { name: "Delete recording" }).waitFor({ timeout: 15_000 });
    assert.equal(await view.locator('[data-testid="player-bar"]').count(), 0);
    assert.equal(await view.getByRole("button", { name: "Export recording" }).count(), 0);
    assert.equal(await view.getByRole("button", { name: "Send to" }).count(), 0);
  });
});
