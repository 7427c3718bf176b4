// An import the program is killed in: at the next start the cut-short meeting
// is never shown as an ended one. With its file still there it runs again
// from the start, once, and ends with the whole file; an import whose file is
// gone, or whose rerun was killed too, stays in the imports view as
// interrupted, with the lines and audio its first run had, and a Retry that
// runs it (or says why it cannot). A rerun's meeting replaces it, lines and
// audio included, only once the rerun has finished.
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
import { linesOf, missingLibraryWriter, openListeningPage, readLibrary, writeLibrary } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { nextHeard, waitFor, wordsFile } from "./recording_tools.mjs";

const HEARD_EVENTS = ["import:started", "import:batch", "engine:event", "meeting:gone"];
// Long enough that a kill lands mid-file, as with a half-hour call.
const FILE_SECONDS = 1800;

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels() || missingLibraryWriter();
  if (missing) return missing;
  return hasTool("sox") ? false : "sox is not installed";
}

const skip = skipOrFail(prerequisite());

describe("an import the program is killed in", { skip, timeout: 600_000 }, () => {
  const place = temporaryHome("vorma-import-killed-");
  const files = path.join(place.home, "to-import");
  let browser;
  let program;
  let page;

  const start = async (name) => {
    program = await startProgram({ name, place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  };

  // A half-hour file imports in a few seconds on a fast machine, too quickly
  // for a poll through the page to catch it under way. So the program runs in
  // short slices, the library is read while it is stopped, and the kill comes
  // in the first pause after `sql` finds a row: mid-import on any machine.
  const killOnceFound = async (what, sql, params) => {
    const pid = program.child.pid;
    const deadline = Date.now() + 120_000;
    for (;;) {
      process.kill(pid, "SIGSTOP");
      let found;
      try {
        [found] = readLibrary(place, sql, params);
      } catch (error) {
        process.kill(pid, "SIGCONT"); // a failed read leaves no stopped program behind
        throw error;
      }
      if (found) break;
      process.kill(pid, "SIGCONT");
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    process.kill(pid, "SIGKILL");
    assert.equal((await program.exited).signal, "SIGKILL");
    await program.stop(); // keeps its log
    await page?.close();
    page = null;
  };

  // At least `count` stored lines of the import.
  const STORED_LINES =
    "SELECT 1 WHERE (SELECT count(*) FROM segment WHERE meetingId = ? AND TRIM(text) <> '') >= ?";

  const audioFolder = (id) => path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", id);
  const lineIds = (id) =>
    readLibrary(place, "SELECT id FROM segment WHERE meetingId = ? ORDER BY id", [id]).map((s) => s.id);
  const lastLineEnd = (id) =>
    readLibrary(place, "SELECT MAX(endTime) AS last FROM segment WHERE meetingId = ?", [id])[0].last;
  const noteOf = (id) =>
    readLibrary(place, "SELECT v FROM sync_state WHERE k = ?", [`import_source:${id}`])[0]?.v ?? null;
  // The seconds of audio the meeting's folder holds.
  const audioSeconds = (id) =>
    Number(
      execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
        path.join(audioFolder(id), "audio.mp3")]).toString().trim(),
    );

  // What a kill left of an import, as the next start must keep it: its lines
  // (`lines`, when known) and its audio folder.
  const assertKept = async (id, lines) => {
    const kept = (await page.invoke("db_fetch_segments", { meetingId: id })).map((s) => s.id).sort();
    assert.ok(kept.length > 0, "the interrupted import lost its lines");
    if (lines) assert.deepEqual(kept, lines);
    assert.ok(fs.existsSync(audioFolder(id)), "the interrupted import lost its audio");
  };

  // Starts importing `file` and kills the program once the import has stored
  // `lines` lines; answers the meeting's id and the ids of the lines it had stored.
  const killMidImport = async (file, lines = 1) => {
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [file] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    const id = started.payload.meetingId;
    await killOnceFound(`${lines} stored line(s) of the import`, STORED_LINES, [id, lines]);
    // What the kill left: a meeting still recording, holding part of the file.
    const [row] = readLibrary(place, "SELECT state, contentKind FROM meeting WHERE id = ?", [id]);
    assert.deepEqual(row, { state: "recording", contentKind: "import" });
    const [{ last }] = readLibrary(place, "SELECT MAX(endTime) AS last FROM segment WHERE meetingId = ?", [id]);
    assert.ok(last < FILE_SECONDS - 60, `the import was not cut short: it reached ${last} s`);
    return { id, lines: lineIds(id) };
  };

  const importsOf = async (fileName) =>
    (await page.invoke("db_fetch_imports")).filter((m) => m.sourceFilename === fileName);

  // The one import of `fileName` once it has ended, checked to hold the whole
  // file; while it runs, the list never shows two meetings of the import.
  const wholeImport = async (fileName, replaced) => {
    const ended = await waitFor(
      `the rerun of ${fileName} to end`,
      async () => {
        const rows = await importsOf(fileName);
        assert.ok(rows.length <= 1, `the imports list shows ${rows.length} meetings of ${fileName}`);
        return rows.length === 1 && rows[0].id !== replaced && rows[0].state === "ended" ? rows[0] : null;
      },
      300_000,
    );
    assert.equal(await page.invoke("db_fetch_meeting", { id: replaced }), null);
    assert.ok(!fs.existsSync(audioFolder(replaced)), "the replaced import's audio is left behind");
    const lines = await linesOf(page, ended.id);
    assert.ok(lines.at(-1).endTime > FILE_SECONDS - 60, `the rerun ends at ${lines.at(-1).endTime} s`);
    assert.ok(Math.abs(ended.endedAt - ended.startedAt - FILE_SECONDS) < 2, "the rerun is not the file's length");
    return ended;
  };

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(files, { recursive: true });
    browser = await launchBrowser();
    // No automatic summary: the local language model is not installed here.
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    await start("import-killed");
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  // As the reproduction kills: the first run far into the file, its rerun at
  // its first line, then the file moved away.
  test("keeps the first run whole when its rerun is killed too, and runs it again only when asked", async () => {
    const file = wordsFile(path.join(files, "board-call.wav"), FILE_SECONDS);
    const { id: killed, lines: firstLines } = await killMidImport(file, 40);
    const firstEnd = lastLineEnd(killed);

    // The rerun starts by itself, so the slices begin as soon as it streams,
    // with no page opened first: on a fast machine the rerun can run to its
    // end while a page loads. Not sooner: stopped while it opens the library
    // after the kill, the program would lock out the reads.
    program = await startProgram({ name: "import-killed-rerun", place });
    await waitFor(
      "the rerun to stream",
      () => {
        const output = program.output();
        const refused = output.match(/import: rejected — .*/);
        if (refused) throw new Error(`the rerun was refused: ${refused[0]}`);
        return output.includes("import: streaming decode");
      },
      60_000,
    );
    await killOnceFound(
      "a stored line of the rerun",
      "SELECT 1 FROM meeting m JOIN segment s ON s.meetingId = m.id " +
        "WHERE m.sourceFilename = ? AND m.id <> ? AND TRIM(s.text) <> '' LIMIT 1",
      ["board-call.wav", killed],
    );
    // While the rerun ran, the first run kept everything it had.
    assert.deepEqual(lineIds(killed), firstLines);
    assert.ok(fs.existsSync(audioFolder(killed)), "the first run's audio went while its rerun ran");
    const [rerun] = readLibrary(place, "SELECT id, state FROM meeting WHERE sourceFilename = ? AND id <> ?", [
      "board-call.wav",
      killed,
    ]);
    assert.equal(rerun.state, "recording", "the rerun was not killed under way");
    assert.ok(fs.existsSync(audioFolder(rerun.id)), "the rerun wrote no audio");
    fs.rmSync(file);

    // Killed again: the first run is kept, the rerun's partial work goes, and
    // the import waits for the user.
    await start("import-killed-twice");
    const imports = await importsOf("board-call.wav");
    assert.deepEqual(imports.map((m) => m.id), [killed], "not the one first run in the imports list");
    assert.equal(imports[0].state, "failed");
    assert.equal(imports[0].endedAt ?? null, null);
    await assertKept(killed, firstLines);
    assert.equal(lastLineEnd(killed), firstEnd);
    const seconds = audioSeconds(killed);
    assert.ok(seconds >= firstEnd - 1, `the first run keeps ${seconds} s of audio for lines up to ${firstEnd} s`);
    assert.equal(await page.invoke("db_fetch_meeting", { id: rerun.id }), null);
    assert.ok(!fs.existsSync(audioFolder(rerun.id)), "the killed rerun's audio is left behind");
    // Nothing of it filed anywhere else: the library holds the one import.
    assert.deepEqual(readLibrary(place, "SELECT id FROM meeting").map((m) => m.id), [killed]);
    assert.equal(noteOf(killed), `rerun:${file}`);
    assert.equal(noteOf(rerun.id), null);
    assert.equal(await page.invoke("engine_get_import_batch"), null);
    const refused = await page.attempt("engine_retry_import", { id: killed });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /Failed to retry the import: .*board-call\.wav is no longer there/);

    // The next start still leaves it to the user, file back or not.
    wordsFile(file, FILE_SECONDS);
    await program.stop();
    await page.close();
    await start("import-killed-twice-again");
    assert.equal(await page.invoke("engine_get_import_batch"), null);
    assert.equal((await importsOf("board-call.wav"))[0].id, killed);

    await page.locator('[data-testid="rail-item-imports"]').click();
    const row = page.locator('[data-testid="import-row"]', { hasText: "Import interrupted" });
    await row.waitFor({ timeout: 15_000 });
    await saveScreenshot(page, "import-interrupted");
    await row.locator('[data-testid="import-retry"]').click();
    await wholeImport("board-call.wav", killed);
  });

  test("stays interrupted with its file gone, and its Retry says so", async () => {
    const file = wordsFile(path.join(files, "moved-away.wav"), FILE_SECONDS);
    const { id: killed, lines } = await killMidImport(file);
    fs.rmSync(file);

    await start("import-killed-file-gone");
    const [failed] = await importsOf("moved-away.wav");
    assert.equal(failed.id, killed);
    assert.equal(failed.state, "failed");
    await assertKept(killed, lines);
    // What was imported opens from the imports view.
    const [first] = await page.invoke("db_fetch_segments", { meetingId: killed });
    await page.locator('[data-testid="rail-item-imports"]').click();
    await page.locator('[data-testid="import-row"]', { hasText: "moved-away.wav" }).click();
    await page.getByText(first.text.trim()).first().waitFor({ timeout: 15_000 });
    const refused = await page.attempt("engine_retry_import", { id: killed });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /Failed to retry the import: .*moved-away\.wav is no longer there/);
    // Still there for a later Retry, once the file is back.
    assert.equal((await importsOf("moved-away.wav"))[0].state, "failed");
    wordsFile(file, FILE_SECONDS);
    await page.invoke("engine_retry_import", { id: killed });
    await wholeImport("moved-away.wav", killed);
  });

  // The file is noted before the meeting row is made, so a kill in the
  // moment between the row and its filing as an import leaves the row (not
  // yet an import, no title, no file name) and the note.
  test("runs again when it was killed before its meeting was filed as an import", async () => {
    const file = wordsFile(path.join(files, "unfiled.wav"), FILE_SECONDS);
    await program.stop();
    await page.close();
    const id = "7c6b5a49-3827-4d16-9f05-e4d3c2b1a098";
    writeLibrary(place, [
      ["INSERT INTO meeting (id, startedAt, state, source) VALUES (?, ?, 'recording', 'imported')", [id, Date.now() / 1000]],
      ["INSERT INTO sync_state (k, v) VALUES (?, ?)", [`import_source:${id}`, `new:${file}`]],
    ]);
    await start("import-killed-unfiled");
    await wholeImport("unfiled.wav", id);
    assert.deepEqual(readLibrary(place, "SELECT id FROM meeting WHERE source = 'imported' AND contentKind <> 'import'"), []);
  });
});
