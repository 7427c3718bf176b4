// An import the program is killed in: at the next start the cut-short meeting
// is never shown as an ended one. With its file still there it runs again
// from the start, once, and ends with the whole file; a rerun killed too, or
// one whose file is gone, stays in the imports view as interrupted, with the
// lines and audio it had, and a Retry that runs it (or says why it cannot).
// The rerun's meeting replaces it, lines and audio included.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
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

  const STORED_LINE = "SELECT 1 FROM segment WHERE meetingId = ? AND TRIM(text) <> '' LIMIT 1";

  const audioFolder = (id) => path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", id);
  const lineIds = (id) =>
    readLibrary(place, "SELECT id FROM segment WHERE meetingId = ? ORDER BY id", [id]).map((s) => s.id);

  // What a kill left of an import, as the next start must keep it: its lines
  // (`lines`, when known) and its audio folder.
  const assertKept = async (id, lines) => {
    const kept = (await page.invoke("db_fetch_segments", { meetingId: id })).map((s) => s.id).sort();
    assert.ok(kept.length > 0, "the interrupted import lost its lines");
    if (lines) assert.deepEqual(kept, lines);
    assert.ok(fs.existsSync(audioFolder(id)), "the interrupted import lost its audio");
  };

  // Starts importing `file` and kills the program once the import has stored
  // a line; answers the meeting's id and the ids of the lines it had stored.
  const killMidImport = async (file) => {
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [file] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    const id = started.payload.meetingId;
    await killOnceFound("a stored line of the import", STORED_LINE, [id]);
    // What the kill left: a meeting still recording, holding part of the file.
    const [row] = readLibrary(place, "SELECT state, contentKind FROM meeting WHERE id = ?", [id]);
    assert.deepEqual(row, { state: "recording", contentKind: "import" });
    const [{ last }] = readLibrary(place, "SELECT MAX(endTime) AS last FROM segment WHERE meetingId = ?", [id]);
    assert.ok(last < FILE_SECONDS - 60, `the import was not cut short: it reached ${last} s`);
    return { id, lines: lineIds(id) };
  };

  const importsOf = async (fileName) =>
    (await page.invoke("db_fetch_imports")).filter((m) => m.sourceFilename === fileName);

  // The one import of `fileName` once it has ended, checked to hold the whole file.
  const wholeImport = async (fileName, replaced) => {
    const ended = await waitFor(
      `the rerun of ${fileName} to end`,
      async () => {
        const rows = await importsOf(fileName);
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

  test("runs again from the start once, then waits for a Retry, which runs it to its end", async () => {
    const file = wordsFile(path.join(files, "board-call.wav"), FILE_SECONDS);
    const { id: killed } = await killMidImport(file);

    // The rerun starts by itself, so the slices begin as soon as it streams,
    // with no page opened first: on a fast machine the rerun can run to its
    // end while a page loads. Not sooner: stopped while it opens the library
    // after the kill, the program would lock out the reads. The cut-short
    // meeting goes before the rerun stores a line.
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
    assert.deepEqual(readLibrary(place, "SELECT id FROM meeting WHERE id = ?", [killed]), []);
    assert.ok(!fs.existsSync(audioFolder(killed)), "the replaced import's audio is left behind");
    const [rerun] = readLibrary(place, "SELECT id, state FROM meeting WHERE sourceFilename = ?", [
      "board-call.wav",
    ]);
    assert.equal(rerun.state, "recording", "the rerun was not killed under way");
    const rerunLines = lineIds(rerun.id);

    // Killed again: this time it waits for the user.
    await start("import-killed-twice");
    const [failed] = await importsOf("board-call.wav");
    assert.equal(failed.id, rerun.id);
    assert.equal(failed.state, "failed");
    assert.equal(failed.endedAt ?? null, null);
    await assertKept(rerun.id, rerunLines);
    assert.equal(await page.invoke("engine_get_import_batch"), null);

    await page.locator('[data-testid="rail-item-imports"]').click();
    const row = page.locator('[data-testid="import-row"]', { hasText: "Import interrupted" });
    await row.waitFor({ timeout: 15_000 });
    await saveScreenshot(page, "import-interrupted");
    await row.locator('[data-testid="import-retry"]').click();
    await wholeImport("board-call.wav", rerun.id);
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
