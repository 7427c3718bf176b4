// A kill inside a rerun's drop of the failed import it replaces: the next
// start finishes the drop from its mark, whether the kill came before the
// failed row went or after it, and the rerun stays as the import to retry. A
// folder that no row owns and no drop names stays: it may be the only copy
// of a recording.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { completeOnboarding, launchBrowser, missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { missingLibraryWriter, openListeningPage, readLibrary, writeLibrary } from "./library_tools.mjs";
import { skipOrFail } from "./prerequisites.mjs";

// Killed after the drop was marked, before the failed row went.
const ROW_LEFT = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c40";
// Killed after the failed row went, before its folder did.
const ROW_GONE = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c41";
const RERUN = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c42";
const STRAY = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c43";
const FILE = "/nowhere/board-call.wav";

function libraryRows() {
  const startedAt = Math.floor(Date.now() / 1000) - 600;
  const note = (id, value) => ["INSERT INTO sync_state (k, v) VALUES (?, ?)", [`import_source:${id}`, value]];
  const line = (id) => [
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
      "VALUES (?, ?, 'system', 'We kept the first part.', 0, 4, ?)",
    [`${id.slice(0, -2)}9${id.slice(-1)}`, id, startedAt],
  ];
  return [
    [
      "INSERT INTO meeting (id, startedAt, state, source, contentKind, sourceFilename, stopCause) " +
        "VALUES (?, ?, 'failed', 'imported', 'import', 'board-call.wav', 'interrupted')",
      [ROW_LEFT, startedAt - 600],
    ],
    line(ROW_LEFT),
    note(ROW_LEFT, `drop:${FILE}`),
    note(ROW_GONE, `drop:${FILE}`),
    [
      "INSERT INTO meeting (id, startedAt, state, source, contentKind, sourceFilename) " +
        "VALUES (?, ?, 'recording', 'imported', 'import', 'board-call.wav')",
      [RERUN, startedAt],
    ],
    line(RERUN),
    note(RERUN, `rerun:${FILE}`),
  ];
}

const skip = skipOrFail(missingPrerequisite() || missingLibraryWriter());

describe("a kill inside a rerun's drop of the import it replaces", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-import-drop-restart-");
  const audioFolder = (id) => path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", id);
  let browser;
  let program;
  let page;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    writeLibrary(place, libraryRows());
    for (const id of [ROW_LEFT, ROW_GONE, RERUN, STRAY]) {
      fs.mkdirSync(audioFolder(id), { recursive: true });
      fs.writeFileSync(path.join(audioFolder(id), "audio.data"), Buffer.alloc(655_000, 1));
    }
    program = await startProgram({ name: "import-drop-restart", place });
    page = await openListeningPage(browser, program.url, ["db:invalidated"]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the next start finishes the drop and keeps the rerun and a folder no drop names", async () => {
    assert.equal(await page.invoke("db_fetch_meeting", { id: ROW_LEFT }), null);
    for (const id of [ROW_LEFT, ROW_GONE])
      assert.ok(!fs.existsSync(audioFolder(id)), `the replaced import ${id} left its audio behind`);
    assert.deepEqual(readLibrary(place, "SELECT k FROM sync_state WHERE v LIKE 'drop:%'"), []);

    const imports = (await page.invoke("db_fetch_imports")).filter((m) => m.sourceFilename === "board-call.wav");
    assert.deepEqual(imports.map((m) => [m.id, m.state]), [[RERUN, "failed"]]);
    assert.equal((await page.invoke("db_fetch_segments", { meetingId: RERUN })).length, 1);
    assert.ok(fs.existsSync(path.join(audioFolder(RERUN), "audio.data")), "the rerun lost its audio");

    assert.ok(fs.existsSync(path.join(audioFolder(STRAY), "audio.data")), "a folder without a row was removed");
  });
});
