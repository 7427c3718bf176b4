// A meeting whose lines are in Chinese, Japanese, Arabic, Hebrew and Hindi,
// with emoji, saved as PDF through the running program's export menu: every
// character an installed font has comes back from pdftotext in reading
// order (right-to-left lines too), the faces that draw them are embedded as
// subsets, qpdf finds the file sound, and the receipt counts the one
// character no installed font has. A Latin-only meeting's PDF embeds only
// the two faces the program carries and its receipt counts nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  openMeeting,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { chooserClosed, openChooser, saveAs } from "./chooser_tools.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { assertReadWhole } from "./notice_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

function prerequisite() {
  const missing = missingPrerequisite() || missingLibraryWriter();
  if (missing) return missing;
  for (const tool of ["pdftotext", "pdffonts", "qpdf"]) if (!hasTool(tool)) return `${tool} is not installed`;
  return false;
}

const skip = skipOrFail(prerequisite());

// A private-use character: no installed font has it.
const NO_FONT = "\u{10FFFD}";
const LINES = [
  "我们明天开会讨论预算",
  "こんにちは、会議を始めましょう",
  "مرحبا بالعالم",
  "שלום עולם",
  "नमस्ते दुनिया",
  "Great work 😀 see you",
  `A mark ${NO_FONT} no font has`,
];

const seedMeeting = (id, title, lines) => [
  [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, 1746268200, 1746271800, 'ended', 'manual')",
    [id, title],
  ],
  ...lines.map((text, i) => [
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', ?, ?, ?, 1)",
    [`${id}-${i}`, id, text, i * 10, i * 10 + 8],
  ]),
];

const collapse = (text) => text.replace(/\s+/g, " ").trim();

describe("export: a PDF of many scripts", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-export-scripts-");
  const exports = path.join(place.home, "Exports");
  const scriptsId = crypto.randomUUID();
  const latinId = crypto.randomUUID();
  let browser;
  let program;
  let page;

  // Saves meeting `id` as PDF at `name` through its export menu; resolves the receipt's text.
  async function savePdf(id, name) {
    await openMeeting(page, id);
    await page.getByRole("button", { name: "Export recording" }).first().click();
    await page.getByRole("menuitem", { name: "Save as PDF" }).click();
    const chooser = await openChooser(page, "Save File", 30_000);
    await saveAs(chooser, exports, name);
    await chooserClosed(page, 30_000);
    const file = path.join(exports, name);
    await waitFor("the PDF file", () => fs.existsSync(file) && fs.statSync(file).size > 0, 30_000);
    const receipt = page.getByRole("status").filter({ hasText: name });
    await receipt.waitFor({ timeout: 15_000 });
    // The whole path and any warning can be read in the receipt.
    await assertReadWhole(receipt);
    return { file, receipt: await receipt.textContent() };
  }

  before(async () => {
    fs.mkdirSync(exports, { recursive: true });
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    // No display: the receipt names the whole path.
    program = await startProgram({ name: "export-scripts", place, env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined } });
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    // Answered once the library is open and its schema current.
    await page.evaluate(() => window.__vorma.invoke("db_fetch_imports"));
    writeLibrary(place, [...seedMeeting(scriptsId, "Many scripts", LINES), ...seedMeeting(latinId, "Latin only", ["Plain words only"])]);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    if (!process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("every drawable character is in the PDF in reading order, and the one no font has is counted", async () => {
    const { file, receipt } = await savePdf(scriptsId, "scripts.pdf");
    await saveScreenshot(page, "export-scripts-receipt");
    assert.match(receipt, /1 character could not be drawn: no installed font has them/);
    // The warning comes before the path, which may be long.
    assert.ok(receipt.indexOf("could not be drawn") < receipt.indexOf(file), receipt);

    execFileSync("qpdf", ["--check", file], { stdio: "pipe" });
    const text = collapse(execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" }));
    let from = 0;
    for (const line of LINES) {
      const drawable = collapse(line.replace(NO_FONT, " "));
      const at = text.indexOf(drawable, from);
      assert.ok(at >= 0, `"${drawable}" is not in the PDF's text after offset ${from}: ${text}`);
      from = at + drawable.length;
    }

    const fonts = execFileSync("pdffonts", [file], { encoding: "utf8" }).split("\n").slice(2).filter(Boolean);
    const installed = fonts.filter((line) => !/^NotoSans-(Regular|Bold) /.test(line));
    assert.ok(installed.length >= 4, `CJK, Arabic, Hebrew, Devanagari and emoji faces: ${fonts.join("\n")}`);
    for (const line of installed) assert.match(line, /^[A-Z]{6}\+\S+\s+CID TrueType\s+Identity-H\s+yes yes yes/, line);
    assert.ok(fs.statSync(file).size < 1_000_000, `${fs.statSync(file).size} bytes`);
  });

  test("a Latin-only meeting embeds only the program's two faces and counts nothing", async () => {
    const { file, receipt } = await savePdf(latinId, "latin.pdf");
    assert.doesNotMatch(receipt, /could not be drawn/);
    const fonts = execFileSync("pdffonts", [file], { encoding: "utf8" }).split("\n").slice(2).filter(Boolean);
    assert.deepEqual(fonts.map((line) => line.split(/\s+/)[0]).sort(), ["NotoSans-Bold", "NotoSans-Regular"]);
    assert.match(collapse(execFileSync("pdftotext", [file, "-"], { encoding: "utf8" })), /Plain words only/);
  });
});
