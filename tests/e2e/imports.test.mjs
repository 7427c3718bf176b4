// Imports through the command channel and the imports view: a folder queues
// its audio files in name order and counts what it skipped; a two-file batch
// shows its position and queue while the first file runs, then no batch; a
// cancel mid-batch empties the queue at once and the running import settles
// as cancelled, leaving no meeting behind; a damaged file of a supported kind
// is called unreadable rather than unsupported.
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
import { skipOrFail } from "./prerequisites.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { engineEvent, nextHeard, waitFor, wordsFile } from "./recording_tools.mjs";

const HEARD_EVENTS = [
  "import:batch",
  "import:queued",
  "import:rejected",
  "import:started",
  "import:ended",
  "import:error",
  "engine:event",
  "meeting:gone",
];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  for (const tool of ["sox", "ffmpeg"]) if (!hasTool(tool)) return `${tool} is not installed`;
  return false;
}

const skip = skipOrFail(prerequisite());

const batchEvents = (heard, from) =>
  heard.slice(from).filter((h) => h.event === "import:batch").map((h) => h.payload);

describe("imports", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-imports-");
  const files = path.join(place.home, "to-import");
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(files, { recursive: true });
    browser = await launchBrowser();
    // No automatic summary: the local language model is not installed here,
    // and a summary waiting for it holds the next file back.
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    program = await startProgram({ name: "imports", place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a folder queues its audio files by name and counts what it skipped", async () => {
    const folder = path.join(files, "folder");
    fs.mkdirSync(folder);
    wordsFile(path.join(folder, "b.wav"), 2);
    execFileSync("ffmpeg", ["-loglevel", "error", "-i", path.join(folder, "b.wav"), "-f", "mp3", path.join(folder, "b.MP3")]);
    fs.rmSync(path.join(folder, "b.wav"));
    wordsFile(path.join(folder, "A.wav"), 2);
    wordsFile(path.join(folder, ".hidden.wav"), 2);
    fs.writeFileSync(path.join(folder, "notes.txt"), "not audio");
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [folder] });
    const queued = await nextHeard(page, "import:queued", from, (h) => h.event === "import:queued");
    assert.deepEqual(queued.payload, { queued: 2, skipped: 1 });
    const first = batchEvents(await page.heard(), from)[0];
    assert.equal(first.total, 2);
    assert.deepEqual(first.queued.map((q) => q.fileName), ["A.wav", "b.MP3"]);
    await waitFor("the batch's end", async () => (await page.invoke("engine_get_import_batch")) === null, 120_000);
    const started = (await page.heard()).slice(from).filter((h) => h.event === "import:started");
    assert.deepEqual(started.map((h) => h.payload.fileName), ["A.wav", "b.MP3"]);
    assert.ok(!started.some((h) => h.payload.fileName === ".hidden.wav"));
    for (const { payload } of started) {
      const meeting = await page.invoke("db_fetch_meeting", { id: payload.meetingId });
      assert.equal(meeting.source, "imported", `${payload.fileName} is stored as ${meeting.source}`);
    }
  });

  test("a damaged file of a supported kind is called unreadable, not unsupported", async () => {
    const cases = [
      ["damaged.mp3", "This file couldn't be read. It may be damaged or not really an MP3 file."],
      ["empty.wav", "This file couldn't be read. It may be damaged or not really a WAV file."],
    ];
    for (const [name, sentence] of cases) {
      const file = path.join(files, name);
      fs.writeFileSync(file, name.endsWith(".mp3") ? "Call notes: ask about the budget.\n" : "");
      const from = (await page.heard()).length;
      await page.invoke("engine_import_paths", { paths: [file] });
      const refused = await nextHeard(page, "import:rejected", from, (h) => h.event === "import:rejected", 30_000);
      assert.equal(refused.payload.message, sentence);
    }
    // The notice shows it (one notice of a title at a time).
    await page.getByText(cases[0][1]).first().waitFor({ timeout: 15_000 });
    // A kind the import does not take is still told what it takes.
    const notes = path.join(files, "notes.txt");
    fs.writeFileSync(notes, "not audio");
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [notes] });
    const refused = await nextHeard(page, "import:rejected", from, (h) => h.event === "import:rejected", 30_000);
    assert.match(refused.payload.message, /^Unsupported file\. Supported audio: WAV, MP3/);
    await waitFor("no batch", async () => (await page.invoke("engine_get_import_batch")) === null, 30_000);
  });

  test("the imports view shows a two-file batch's position and queue, then none", async () => {
    const long = path.join(files, "long-board-call.wav");
    const short = path.join(files, "short_standup.wav");
    wordsFile(long, 1200);
    wordsFile(short, 4);
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [long, short] });
    // The admission reveals the imports view.
    const heading = page.locator('[data-testid="import-batch-heading"]');
    await heading.waitFor({ timeout: 30_000 });
    await waitFor("the running first file", async () =>
      /Importing 1 of 2/.test((await heading.textContent()) ?? ""),
    );
    const queuedRows = page.locator('[data-testid="import-queued-row"]');
    await waitFor("the queued second file", async () => (await queuedRows.count()) === 1);
    assert.match((await queuedRows.first().textContent()) ?? "", /short standup/);
    await saveScreenshot(page, "imports-batch-running");

    await waitFor("the batch's end", async () => (await page.invoke("engine_get_import_batch")) === null, 240_000);
    await page.locator('[data-testid="import-activity"]').waitFor({ state: "detached", timeout: 15_000 });
    await saveScreenshot(page, "imports-batch-done");

    // Admitted with both queued, the first taken, then the second (after a
    // short wait while the first one's post-stop work finishes), then none.
    const statuses = batchEvents(await page.heard(), from).map((s) =>
      s === null ? null : [s.position, s.total, s.queued.length],
    );
    assert.deepEqual(statuses[0], [1, 2, 2], `statuses: ${JSON.stringify(statuses)}`);
    assert.ok(statuses.some((s) => s?.join() === "1,2,1"), `statuses: ${JSON.stringify(statuses)}`);
    assert.deepEqual(statuses.slice(-2), [[2, 2, 0], null], `statuses: ${JSON.stringify(statuses)}`);
    const positions = statuses.filter((s) => s !== null).map((s) => s[0]);
    assert.deepEqual(positions, [...positions].sort(), "the position went back");
    const imports = await page.invoke("db_fetch_imports");
    const titles = imports.map((m) => m.title);
    assert.ok(titles.includes("long board call"), `imports: ${titles}`);
    assert.ok(titles.includes("short standup"), `imports: ${titles}`);
  });

  test("a cancel mid-batch empties the queue at once and the running import leaves nothing", async () => {
    const long = path.join(files, "cancelled-long.wav");
    const next = path.join(files, "never-run.wav");
    wordsFile(long, 1200);
    wordsFile(next, 4);
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [long, next] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    const meetingId = started.payload.meetingId;
    await nextHeard(page, "sessionStarted", from, engineEvent("sessionStarted", meetingId), 30_000);
    await page.invoke("engine_cancel_import_batch");
    // The status is null at once, before the running import has settled.
    assert.equal(await page.invoke("engine_get_import_batch"), null);
    await nextHeard(page, "the discarded import", from, (h) =>
      h.event === "engine:event" &&
      h.payload?.type === "sessionStopped" &&
      h.payload?.meetingId === meetingId &&
      h.payload?.discarded === true, 60_000);
    await nextHeard(page, "meeting:gone", from, (h) => h.event === "meeting:gone" && h.payload === meetingId, 30_000);
    assert.equal(await page.invoke("db_fetch_meeting", { id: meetingId }), null);
    const names = (await page.heard()).slice(from).filter((h) => h.event === "import:started").map((h) => h.payload.fileName);
    assert.deepEqual(names, ["cancelled-long.wav"]);
  });
});
