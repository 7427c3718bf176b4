// A meeting's chapters that the player bar cannot draw (a time in the short
// "m:ss" form, a time that does not read, one past the end) survive what the
// user does with the others: a save from the chapter editor, which sends them
// back as they were, and a split, which places the short-form ones on the
// right side of the cut and keeps the unreadable one with the original.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { completeOnboarding, launchBrowser, missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";

const MEETING = "c4a9e0f1-2b3c-4d5e-8f60-7a8b9c0d1e01";
const segmentId = (i) => `c4a9e0f1-2b3c-4d5e-8f60-7a8b9c0d1f${10 + i}`;
const ch = (timestamp, title) => ({ timestamp, title });

function libraryRows() {
  const startedAt = Math.floor(Date.now() / 1000) - 3600;
  const lines = ["Hello all.", "The plan first.", "Now we ship.", "That is it."];
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, 'Chapters', ?, ?, 'ended', 'manual')",
      [MEETING, startedAt, startedAt + 60],
    ],
    ...lines.map((text, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [segmentId(i), MEETING, text, i * 10, i * 10 + 8, startedAt + 60],
    ]),
  ];
}

describe("chapters the editor cannot draw", { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-chapters-kept-");
  let browser;
  let program;
  let page;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place);
    writeLibrary(place, libraryRows());
    program = await startProgram({ name: "chapters-kept", place });
    page = await openListeningPage(browser, program.url, ["db:invalidated"]);
  });
  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  const chapters = (meetingId) => page.invoke("llm_fetch_chapters", { meetingId });

  test("a save keeps them, and a split places the short-form ones by their time", async () => {
    // What the editor sends after renaming the one chapter it draws: that
    // chapter, then the ones it could not draw, unchanged.
    const undrawn = [ch("0:00", "Intro"), ch("0:25", "Ship"), ch("soon", "Later")];
    await page.invoke("llm_update_chapters", {
      meetingId: MEETING,
      chapters: [ch("00:00:15", "Planning"), ch("00:20:00", "After the end"), ...undrawn],
    });
    assert.deepEqual(await chapters(MEETING), [ch("00:00:15", "Planning"), ch("00:20:00", "After the end"), ...undrawn]);

    // Cut at 20 s: chapters from 19 s on move to the new meeting's clock.
    const halves = await page.invoke("db_split_meeting", { meetingId: MEETING, segmentId: segmentId(2) });
    assert.deepEqual(await chapters(halves.original.id), [ch("0:00", "Intro"), ch("00:00:15", "Planning"), ch("soon", "Later")]);
    assert.deepEqual(await chapters(halves.newMeeting.id), [
      ch("00:00:00", "Planning"),
      ch("00:00:05", "Ship"),
      ch("00:19:40", "After the end"),
    ]);
    assert.deepEqual(page.errors, []);
  });
});
