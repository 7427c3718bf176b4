// The running import as a page that loads while it runs shows it: after a
// reload the imports view shows the running row with the progress it had
// made (not "Analyzing audio" until its next line), as the page that saw it
// start did; and after a start that runs an interrupted import again, before
// any page was open, the page shows that rerun with its progress too.
//
// A long file imports in a few seconds here, faster than a page loads. So
// while a page loads, the program runs in short slices (a few milliseconds in
// every fifth of a second): serving a page takes it little of its own time,
// the import a great deal, so the import is still under way when the page
// has loaded, on any machine.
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
import { missingLibraryWriter, openListeningPage, readLibrary } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { nextHeard, waitFor, wordsFile } from "./recording_tools.mjs";

const HEARD_EVENTS = ["import:started", "import:ended", "import:error", "import:batch"];
const FILE_SECONDS = 1800;
const STATUS = '[data-testid="import-running-row"] [data-testid="import-status"]';

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels() || missingLibraryWriter();
  if (missing) return missing;
  return hasTool("sox") ? false : "sox is not installed";
}

const skip = skipOrFail(prerequisite());

/**
 * Runs the process `pid` for `runMs` in every `runMs + pauseMs` until the
 * answer is called, which lets it run on.
 */
function slowDown(pid, { runMs = 5, pauseMs = 200 } = {}) {
  let ended = false;
  let timer = null;
  const signal = (name) => {
    try {
      process.kill(pid, name);
      return true;
    } catch {
      return false; // it has exited
    }
  };
  const step = (stop) => {
    if (ended || !signal(stop ? "SIGSTOP" : "SIGCONT")) return;
    timer = setTimeout(() => step(!stop), stop ? pauseMs : runMs);
  };
  timer = setTimeout(() => step(true), runMs);
  return () => {
    ended = true;
    clearTimeout(timer);
    signal("SIGCONT");
  };
}

/** The percentage of a "Transcribing · N%" status, else null. */
const percentOf = (text) => {
  const found = /^Transcribing · (\d+)%/.exec(text ?? "");
  return found ? Number(found[1]) : null;
};

describe("a page that loads while an import runs", { skip, timeout: 600_000 }, () => {
  const place = temporaryHome("vorma-import-progress-on-load-");
  const files = path.join(place.home, "to-import");
  let browser;
  let program;
  let page;
  let letRun = () => {};

  const openImports = async () => {
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await page.locator('[data-testid="rail-item-imports"]').click();
  };
  // The running row's status as it first shows, once it shows.
  const firstStatus = async () => {
    const status = page.locator(STATUS);
    await status.waitFor({ timeout: 60_000 });
    return status.textContent();
  };
  // The running row's status now, null while there is none.
  const statusNow = () => page.locator(STATUS).textContent({ timeout: 1_000 }).catch(() => null);
  const furthestLine = (id) =>
    readLibrary(place, "SELECT MAX(endTime) AS last FROM segment WHERE meetingId = ?", [id])[0].last ?? 0;

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(files, { recursive: true });
    browser = await launchBrowser();
    // No automatic summary: the local language model is not installed here.
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    program = await startProgram({ name: "import-progress-on-load", place });
    await openImports();
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  });

  after(async () => {
    letRun();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("after a reload the running import shows with the progress it had made", async () => {
    const file = wordsFile(path.join(files, "long board call.wav"), FILE_SECONDS);
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [file] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    const id = started.payload.meetingId;
    letRun = slowDown(program.child.pid);
    // The page that saw it start shows its progress.
    const before = await waitFor("the progress before the reload", async () => percentOf(await statusNow()), 120_000);
    assert.ok(before > 0, `before the reload: ${before}%`);

    await page.reload();
    await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 60_000 });
    await page.locator('[data-testid="rail-item-imports"]').click();
    const shown = await firstStatus();
    const after = percentOf(shown);
    assert.ok(after !== null && after >= before, `after the reload it showed "${shown}" (it was at ${before}%)`);
    assert.ok(furthestLine(id) < FILE_SECONDS - 60, "the import ended while the page loaded");
    assert.match(await page.locator('[data-testid="import-running-row"]').textContent(), /long board call/);
    await saveScreenshot(page, "import-progress-after-reload");

    // It ends as it would on a page that saw it start.
    letRun();
    await page.locator('[data-testid="import-running-row"]').waitFor({ state: "detached", timeout: 300_000 });
    await page.close();
    await openImports();
  });

  test("after a start that runs an interrupted import again, the page shows the rerun with its progress", async () => {
    const file = wordsFile(path.join(files, "interrupted call.wav"), FILE_SECONDS);
    const from = (await page.heard()).length;
    await page.invoke("engine_import_paths", { paths: [file] });
    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    letRun = slowDown(program.child.pid);
    await waitFor("a stored line", () => furthestLine(started.payload.meetingId) > 0, 120_000);
    letRun();
    process.kill(program.child.pid, "SIGKILL");
    await program.exited;
    await program.stop();
    await page.close();

    // The next start runs it again by itself, before any page is open.
    program = await startProgram({ name: "import-progress-on-load-rerun", place });
    letRun = slowDown(program.child.pid);
    await waitFor("the rerun to stream", () => program.output().includes("import: streaming decode"), 120_000);
    await openImports();
    await page.locator('[data-testid="import-running-row"]').waitFor({ timeout: 60_000 });
    assert.match(await page.locator('[data-testid="import-running-row"]').textContent(), /interrupted call/);
    await waitFor("the rerun's progress", async () => percentOf(await statusNow()) !== null, 120_000);
    const [rerun] = readLibrary(place, "SELECT id, state FROM meeting WHERE sourceFilename = ? AND state = 'recording'", [
      "interrupted call.wav",
    ]);
    assert.ok(rerun, "the rerun ended while the page loaded");
    letRun();
    await page.locator('[data-testid="import-running-row"]').waitFor({ state: "detached", timeout: 300_000 });
  });
});
