// An import cut short whose file has gone: the start that finds the file gone
// logs it as a warning, later starts only at debug level. Its own meeting view
// says that the import was interrupted and offers the imports list's Retry,
// which says why it cannot run while the file is gone and runs it to its end
// once the file is back.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { completeOnboarding, hasTool, launchBrowser, missingPrerequisite, saveScreenshot, startProgram, temporaryHome } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { linesOf, missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";
import { meetingView, showMeeting } from "./meeting_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { assertReadWhole, noticeHolding } from "./notice_tools.mjs";
import { waitFor, wordsFile } from "./recording_tools.mjs";

const KILLED = "6e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a50";
const FILE_NAME = "board-call.wav";
const LINE = "We had reached the budget when it stopped.";
const FILE_SECONDS = 20;
const RECOVERY = "vorma_app::engine::import::recovery";

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels() || missingLibraryWriter();
  if (missing) return missing;
  return hasTool("sox") ? false : "sox is not installed";
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

describe("an interrupted import whose file is gone", { skip: skipOrFail(prerequisite()), timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-import-interrupted-view-");
  const file = path.join(place.home, "to-import", FILE_NAME);
  const logFile = path.join(place.dirs.XDG_DATA_HOME, "vorma", "logs", "vorma.log");
  // The line each start logs about the file, with its level.
  const goneLine = new RegExp(
    `^\\S+\\s+(\\w+)\\s+${escape(RECOVERY)}: import: interrupted import ${KILLED} left for a retry: ` +
      `Failed to retry the import: ${escape(file)} is no longer there$`,
    "m",
  );
  const goneLevel = () => goneLine.exec(fs.existsSync(logFile) ? fs.readFileSync(logFile, "utf8") : "")?.[1];
  let browser;
  let program;
  let page;

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    // What a run killed mid-import leaves once the next start has marked it failed.
    const startedAt = Math.floor(Date.now() / 1000) - 600;
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, stopCause, source, contentKind, sourceFilename) " +
          "VALUES (?, 'board call', ?, NULL, 'failed', 'interrupted', 'imported', 'import', ?)",
        [KILLED, startedAt, FILE_NAME],
      ],
      [
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'system', ?, 0, 4, ?)",
        [`${KILLED.slice(0, -2)}60`, KILLED, LINE, startedAt],
      ],
      ["INSERT INTO sync_state (k, v) VALUES (?, ?)", [`import_source:${KILLED}`, `new:${file}`]],
    ]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("is a warning at the start that finds the file gone, and debug at the next", async () => {
    program = await startProgram({ name: "import-interrupted-view-first", place });
    assert.equal(await waitFor("the first start's line about the file", goneLevel, 60_000), "WARN");
    assert.equal(await program.stop(), 0);

    program = await startProgram({ name: "import-interrupted-view-second", place });
    assert.equal(await waitFor("the second start's line about the file", goneLevel, 60_000), "DEBUG");
    page = await openListeningPage(browser, program.url, ["db:invalidated", "meeting:gone"]);
    const stored = await page.invoke("db_fetch_meeting", { id: KILLED });
    assert.equal(stored.state, "failed", "the import is no longer the interrupted one");
  });

  test("its view says it was interrupted, and its Retry runs it once the file is back", async () => {
    await showMeeting(page, KILLED);
    const view = meetingView(page, KILLED);
    await view.getByText(LINE).first().waitFor({ timeout: 15_000 });
    const banner = view.getByTestId("import-interrupted");
    await banner.waitFor({ timeout: 15_000 });
    assert.match(await banner.innerText(), /Import interrupted/);
    assert.match(await banner.innerText(), new RegExp(`stopped before the end of ${escape(FILE_NAME)}`));
    await saveScreenshot(page, "import-interrupted-view");

    // While the file is gone, the Retry says why it cannot run, and the import stays.
    await banner.getByRole("button", { name: "Retry" }).click();
    const refusal = noticeHolding(page, "Couldn't retry the import");
    const said = await assertReadWhole(refusal);
    assert.match(said, new RegExp(`${escape(file)} is no longer there`));
    assert.equal((await page.invoke("db_fetch_meeting", { id: KILLED })).state, "failed");

    wordsFile(file, FILE_SECONDS);
    await models(page);
    await banner.getByRole("button", { name: "Retry" }).click();
    const ended = await waitFor(
      "the rerun to end",
      async () => {
        const rows = (await page.invoke("db_fetch_imports")).filter((m) => m.sourceFilename === FILE_NAME);
        return rows.length === 1 && rows[0].id !== KILLED && rows[0].state === "ended" ? rows[0] : null;
      },
      180_000,
    );
    assert.equal(await page.invoke("db_fetch_meeting", { id: KILLED }), null, "the interrupted import was not replaced");
    assert.ok((await linesOf(page, ended.id)).length > 0, "the rerun stored no line");
    assert.ok(Math.abs(ended.endedAt - ended.startedAt - FILE_SECONDS) < 2, "the rerun is not the file's length");
  });
});

/** Waits until the speech models are loaded, so a queued import can run. */
function models(page) {
  return waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
}
