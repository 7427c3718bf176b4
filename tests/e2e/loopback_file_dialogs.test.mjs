// The file dialogs of the loopback shell, through the running program in a
// browser, in a session without a display: importing chooses an audio file in
// the chooser frame and its meeting appears (a file's path typed in its
// location opens its folder with the file chosen); exporting saves Markdown and PDF
// through the save chooser, which opens where the last save went and asks
// before replacing a file; a double-click opens a folder and picks a file; the
// receipt of a save names the whole path, since nothing here can show the
// file; a cancel imports nothing; a chooser still open when the program stops
// is answered and the program exits cleanly.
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
import { chooserClosed, goTo, openChooser, saveAs, waitForValue } from "./chooser_tools.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { nextHeard, waitFor, wordsFile } from "./recording_tools.mjs";

const HEARD_EVENTS = ["import:queued", "import:rejected", "import:started", "import:error"];

function prerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return hasTool("sox") ? false : "sox is not installed";
}

const skip = skipOrFail(prerequisite());

describe("file dialogs in the loopback shell", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-dialogs-");
  const recordings = path.join(place.home, "Recordings");
  const exports = path.join(place.home, "Exports");
  let browser;
  let program;
  let page;

  const importRow = () => page.getByTestId("import-row").filter({ hasText: "team sync" });

  // Opens the row's export menu and chooses `item`; the save chooser follows.
  async function exportAs(item) {
    const row = importRow();
    await row.hover();
    await row.getByRole("button", { name: "Export recording" }).click();
    await page.getByRole("menuitem", { name: item }).click();
    return openChooser(page, "Save File");
  }

  before(async () => {
    installFixtureModels(place);
    fs.mkdirSync(recordings, { recursive: true });
    fs.mkdirSync(exports, { recursive: true });
    wordsFile(path.join(recordings, "team sync.wav"), 4);
    fs.writeFileSync(path.join(recordings, "agenda.txt"), "not audio");
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    // A headless machine's session: no desktop to show a saved file on.
    program = await startProgram({
      name: "loopback-file-dialogs",
      place,
      env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined },
    });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a cancelled import chooser imports nothing", async () => {
    const from = (await page.heard()).length;
    await page.getByRole("button", { name: "Import", exact: true }).click();
    const chooser = await openChooser(page, "Import audio or video files");
    // It opens in the home folder.
    await waitForValue(chooser.getByLabel("Location"), place.home);
    await chooser.getByRole("button", { name: "Cancel" }).click();
    await chooserClosed(page);
    // The page's call was answered: the next one opens a chooser again.
    await page.getByRole("button", { name: "Import", exact: true }).click();
    const again = await openChooser(page, "Import audio or video files");
    await again.locator("body").press("Escape");
    await chooserClosed(page);
    assert.deepEqual((await page.heard()).slice(from), []);
  });

  test("a file's path typed in the location opens its folder with the file chosen", async () => {
    const from = (await page.heard()).length;
    await page.getByRole("button", { name: "Import", exact: true }).click();
    const chooser = await openChooser(page, "Import audio or video files");
    const location = chooser.getByLabel("Location");
    await location.fill(path.join(recordings, "team sync.wav"));
    await location.press("Enter");
    await waitForValue(location, recordings);
    const chosen = chooser.getByRole("option", { name: "team sync.wav" });
    await waitFor("the file chosen", async () => (await chosen.getAttribute("aria-selected")) === "true");
    assert.equal(await chooser.locator("#message").textContent(), "");
    await chooser.getByRole("button", { name: "Cancel" }).click();
    await chooserClosed(page);
    assert.deepEqual((await page.heard()).slice(from), []);
  });

  test("an audio file chosen in the chooser is imported and its meeting appears", async () => {
    const from = (await page.heard()).length;
    await page.getByRole("button", { name: "Import", exact: true }).click();
    const chooser = await openChooser(page, "Import audio or video files");
    await goTo(chooser, recordings);
    const audio = chooser.getByRole("option", { name: "team sync.wav" });
    await audio.waitFor();
    // The filter keeps audio only.
    assert.equal(await chooser.getByRole("option", { name: "agenda.txt" }).count(), 0);
    await saveScreenshot(page, "loopback-chooser-import");
    await audio.click();
    await chooser.getByRole("button", { name: "Open", exact: true }).click();
    await chooserClosed(page);

    const started = await nextHeard(page, "import:started", from, (h) => h.event === "import:started", 30_000);
    assert.equal(started.payload.fileName, "team sync.wav");
    await waitFor("the batch's end", async () => (await page.invoke("engine_get_import_batch")) === null, 120_000);
    const failed = (await page.heard()).slice(from).filter((h) => h.event === "import:error" || h.event === "import:rejected");
    assert.deepEqual(failed, []);
    await importRow().waitFor({ timeout: 30_000 });
    const titles = (await page.invoke("db_fetch_imports")).map((m) => m.title);
    assert.ok(titles.includes("team sync"), `imports: ${titles}`);
  });

  test("the meeting is saved as Markdown and as PDF through the save chooser", async () => {
    const markdown = path.join(exports, "minutes.md");
    let chooser = await exportAs("Save as markdown");
    assert.match(await chooser.getByLabel("Name").inputValue(), /\.md$/);
    await saveAs(chooser, exports, "minutes.md");
    await chooserClosed(page);
    await waitFor("the Markdown file", () => fs.existsSync(markdown) && fs.statSync(markdown).size > 0);
    assert.match(fs.readFileSync(markdown, "utf8"), /team sync/);

    // The next save opens where this one went.
    const pdf = path.join(exports, "minutes.pdf");
    chooser = await exportAs("Save as PDF");
    await waitForValue(chooser.getByLabel("Location"), exports);
    const offered = await chooser.getByLabel("Name").inputValue();
    assert.match(offered, /\.pdf$/);
    await chooser.getByLabel("Name").fill("minutes.pdf");
    await chooser.getByRole("button", { name: "Save", exact: true }).click();
    await chooserClosed(page);
    await waitFor("the PDF file", () => fs.existsSync(pdf) && fs.statSync(pdf).size > 0);
    const bytes = fs.readFileSync(pdf);
    assert.equal(bytes.subarray(0, 5).toString("latin1"), "%PDF-");
    assert.match(bytes.subarray(-32).toString("latin1"), /%%EOF\s*$/);
  });

  test("saving onto an existing file asks first and replaces it only when agreed", async () => {
    const markdown = path.join(exports, "minutes.md");
    fs.writeFileSync(markdown, "stale");
    let chooser = await exportAs("Save as markdown");
    await saveAs(chooser, exports, "minutes.md");
    const question = chooser.getByRole("alertdialog");
    await question.waitFor();
    assert.match(await question.textContent(), /A file named “minutes\.md” already exists/);
    await saveScreenshot(page, "loopback-chooser-replace");
    // Declined: back to the chooser, nothing written.
    await question.getByRole("button", { name: "Cancel" }).click();
    assert.equal(fs.readFileSync(markdown, "utf8"), "stale");
    await chooser.getByRole("button", { name: "Save", exact: true }).click();
    await question.getByRole("button", { name: "Replace" }).click();
    await chooserClosed(page);
    await waitFor("the replaced file", () => fs.readFileSync(markdown, "utf8") !== "stale");
    assert.match(fs.readFileSync(markdown, "utf8"), /team sync/);
  });

  test("a double-click opens a folder and picks a file, whose receipt names where it went", async () => {
    const markdown = path.join(exports, "minutes.md");
    fs.writeFileSync(markdown, "stale");
    const chooser = await exportAs("Save as markdown");
    await goTo(chooser, place.home);
    await chooser.getByRole("option", { name: "Exports", exact: true }).dblclick();
    await waitForValue(chooser.getByLabel("Location"), exports);
    await chooser.getByRole("option", { name: "minutes.md", exact: true }).dblclick();
    assert.equal(await chooser.getByRole("textbox", { name: "Name" }).inputValue(), "minutes.md");
    const question = chooser.getByRole("alertdialog");
    await question.waitFor();
    await question.getByRole("button", { name: "Replace" }).click();
    await chooserClosed(page);
    await waitFor("the replaced file", () => fs.readFileSync(markdown, "utf8") !== "stale");

    // No display: the receipt names the whole path and offers nothing that cannot work.
    const receipt = page.getByRole("status").filter({ hasText: "Exported" });
    await receipt.getByText(markdown).waitFor({ timeout: 10_000 });
    await saveScreenshot(page, "loopback-export-receipt");
    for (const action of ["Show in folder", "Open file"])
      assert.equal(await receipt.getByRole("button", { name: action }).count(), 0, action);
    // The saved file is a recent export: the commands get past that check and
    // say why nothing can be shown.
    assert.deepEqual(await page.attempt("export_open_file", { filePath: markdown }), {
      ok: false,
      error: "Failed to open file: this session has no display",
    });
    assert.deepEqual(await page.attempt("export_reveal_file", { filePath: markdown }), {
      ok: false,
      error: "Failed to reveal file: this session has no display",
    });
  });

  test("a chooser still open when the program stops is answered and the program exits", async () => {
    await page.getByRole("button", { name: "Import", exact: true }).click();
    await openChooser(page, "Import audio or video files");
    assert.equal(await program.stop(), 0);
  });
});
