// The command palette over a seeded library: recent recordings without a
// query, a transcript word found and its meeting opened with the keyboard,
// Escape closing it; and the imports view following a real import of a
// generated audio file through progress, cancelling and moving to meetings.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  invokeIn,
  launchBrowser,
  missingSeedRig,
  missingTool,
  pageListens,
  saveScreenshot,
  seededLineText,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";
import { waitFor, wordsFile } from "./recording_tools.mjs";

const skip = missingSeedRig();
const TITLES = ["Palette planning", "Palette review"];
// A word every seeded line holds.
const WORD = "keeps";
assert.ok(seededLineText(0).includes(WORD));

const palette = (page) => page.getByTestId("command-palette");
const rows = (page) => palette(page).getByTestId("palette-row");
const selected = (page) => palette(page).locator('[data-testid="palette-row"][data-selected="true"]');

async function openPalette(page) {
  await page.getByTestId("main-chrome").waitFor();
  await page.keyboard.press("Control+k");
  await palette(page).getByPlaceholder("Search meetings and transcripts…").waitFor();
  // The input takes the focus on the next frame; typing goes there from then on.
  await page.waitForFunction(() => document.activeElement?.getAttribute("placeholder") === "Search meetings and transcripts…");
}

/** A short spoken-like tone the fixture recogniser turns into words, as a WAV file. */
function audioFile(dir, name, seconds) {
  const file = path.join(dir, name);
  execFileSync("sox", ["-n", "-r", "16000", "-c", "1", file, "synth", String(seconds), "sine", "437", "pad", "0", "1"]);
  return file;
}

describe("the command palette over a seeded library", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-palette-");
  let browser;
  let program;
  let page;
  let meetings;

  before(async () => {
    browser = await launchBrowser();
    ({ program, page, meetings } = await seedLibrary(
      browser,
      place,
      TITLES.map((title) => ({ title, lines: 3 })),
      { name: "palette" },
    ));
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.reload();
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "palette-last").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("lists the recent recordings and the actions without a query", async () => {
    await openPalette(page);
    await palette(page).getByText("Recent recordings").waitFor();
    for (const title of TITLES) await rows(page).filter({ hasText: title }).first().waitFor();
    await palette(page).getByText("Actions").waitFor();
    await rows(page).filter({ hasText: "Open settings" }).waitFor();
    assert.equal(await palette(page).getByText("Ctrl+K to open").count(), 1);
    await saveScreenshot(page, "palette-recents");
    await page.keyboard.press("Escape");
    await palette(page).waitFor({ state: "detached" });
  });

  test("finds a transcript word and opens its meeting with Enter", async () => {
    await openPalette(page);
    await page.keyboard.type(WORD);
    await palette(page).getByText("Transcript matches").waitFor();
    const hit = palette(page).locator('[data-testid="palette-row"][data-kind="segment"]').first();
    await hit.waitFor();
    assert.match(await hit.textContent(), new RegExp(WORD));
    await saveScreenshot(page, "palette-search");

    // Down to the first transcript match; the arrows stop at the ends.
    await waitFor("the first transcript match selected", async () => {
      if ((await selected(page).getAttribute("data-kind")) === "segment") return true;
      await page.keyboard.press("ArrowDown");
      return false;
    });
    const text = await selected(page).textContent();
    const meeting = meetings.find((m) => text.includes(`in ${m.title}`));
    assert.ok(meeting, `the hit names a seeded meeting: ${text}`);
    await page.keyboard.press("Enter");
    await palette(page).waitFor({ state: "detached" });
    await page.locator(`[data-testid="meeting-view"][data-meeting-id="${meeting.id}"]`).waitFor();
    await saveScreenshot(page, "palette-opened");
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("Escape closes the palette", async () => {
    await openPalette(page);
    await page.keyboard.press("Escape");
    await palette(page).waitFor({ state: "detached" });
  });

  test("the imports view shows its empty page", async () => {
    await pageListens(page, "import:reveal");
    await page.evaluate(() => window.__vorma.emit("import:reveal", null));
    await page.getByTestId("imports-empty").getByText("Import a recording").waitFor();
    await saveScreenshot(page, "imports-empty");
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("imports a file, shows its progress, cancels and moves an import to meetings", { skip: missingTool("sox") }, async () => {
    // The program's own way to show the imports view.
    await pageListens(page, "import:reveal");
    await page.evaluate(() => window.__vorma.emit("import:reveal", null));
    await page.getByTestId("view-imports").waitFor();
    const dir = fs.mkdtempSync(path.join(place.home, "imports-"));

    // A long file, cancelled while it runs: imports run far faster than real
    // time, so it holds an hour of words.
    const long = wordsFile(path.join(dir, "long-call.wav"), 3600);
    await invokeIn(page, "engine_import_paths", { paths: [long] });
    await page.getByTestId("import-running-row").waitFor({ timeout: 30_000 });
    await page.getByTestId("import-batch-heading").waitFor();
    await waitFor(
      "progress with time left",
      async () => /Transcribing · \d+%/.test((await page.getByTestId("import-status").textContent()) ?? ""),
      60_000,
    );
    await saveScreenshot(page, "imports-progress");
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByTestId("import-running-row").waitFor({ state: "detached", timeout: 30_000 });

    // A short file, imported to its end and moved to the meetings.
    const short = audioFile(dir, "short-call.wav", 4);
    await invokeIn(page, "engine_import_paths", { paths: [short] });
    const row = page.getByTestId("import-row").filter({ hasText: "short-call.wav" });
    await row.waitFor({ timeout: 60_000 });
    await page.getByTestId("import-running-row").waitFor({ state: "detached", timeout: 60_000 });
    await row.hover();
    await row.getByLabel("More").click();
    await page.getByRole("menuitem", { name: "Move to meetings" }).click();
    const dialog = page.getByTestId("promote-import-modal");
    await dialog.waitFor();
    await saveScreenshot(page, "imports-promote-imported");
    await dialog.getByRole("button", { name: "Move to meetings" }).click();
    await dialog.waitFor({ state: "detached" });
    await row.waitFor({ state: "detached", timeout: 15_000 });
    const imports = await invokeIn(page, "db_fetch_imports");
    assert.equal(imports.some((m) => m.sourceFilename === "short-call.wav"), false, "the import stayed an import");
  });
});
