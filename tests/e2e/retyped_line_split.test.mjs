// A line retyped whole, and a Chinese line (its run one "word") corrected,
// then each split at the caret in the meeting view: both halves stay inside
// the line's own time, so the view reopened, vorma_mcp's get-transcript over
// the official MCP client and the Markdown export give the sentences in the
// order they were spoken, and each speaker's talk time stays what it was.
// The library is written straight into its file by Python's sqlite3.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";
import {
  completeOnboarding,
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  missingProgram,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { MCP_BIN, connectMcp, waitForBridge } from "./mcp_client.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { caretAt, drawnRows, lineText, openMeetingAt, storedLines, storedWhen, timedWords } from "./meeting_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const missing = missingPrerequisite() || missingProgram(MCP_BIN) || missingLibraryWriter();

const BASE = 1_760_000_000;
const MEETING = "8f0c7d4e-2a51-4b6e-9d3c-5e7f1a2b3c4d";
const ANA = "sp-ana";
const BOB = "sp-bob";
// A 43-second meeting, lines far from its start: [id, speaker, source, text, start, end, one word].
const LINES = [
  ["l-a0", ANA, "microphone", "We start with the budget today", 2, 8, false],
  ["l-b0", BOB, "system", "The numbers look fine to me", 10, 16, false],
  ["l-a1", ANA, "microphone", "然后我们讨论了新版本的发布计划", 20, 28, true],
  ["l-b1", BOB, "system", "Thanks everyone see you next week", 30, 36, false],
];
// Evenly timed words over the line; a Chinese run is one word spanning it.
function timings(text, start, end, oneWord) {
  const words = oneWord ? [text] : text.split(" ");
  const step = (end - start) / words.length;
  return JSON.stringify(words.map((word, k) => ({ word, startTime: start + k * step, endTime: start + (k + 1) * step })));
}

// The retyped texts (no old word survives either) and where each is split.
const RETYPED = "Our quarterly plan needs review";
const RETYPED_AT = "Our quarterly ".length;
const CORRECTED = "我们讨论了新版本的发布时间";
const CORRECTED_AT = "我们讨论了".length;
// The sentences in the order they were spoken, once both lines are split.
const SPOKEN = [
  RETYPED.slice(0, RETYPED_AT).trim(),
  RETYPED.slice(RETYPED_AT),
  LINES[1][3],
  CORRECTED.slice(0, CORRECTED_AT),
  CORRECTED.slice(CORRECTED_AT),
  LINES[3][3],
];

function seedStatements() {
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, 'Budget sync', ?, ?, 'ended', 'manual')",
      [MEETING, BASE, BASE + 43],
    ],
    ["INSERT INTO speaker (id, label, color, isUser) VALUES (?, 'Ana', 1, 0), (?, 'Bob', 2, 0)", [ANA, BOB]],
    [
      "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES (?, ?, 1), (?, ?, 1)",
      [MEETING, ANA, MEETING, BOB],
    ],
    ...LINES.map(([id, speaker, source, text, start, end, oneWord], i) => [
      "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, createdAt, wordTimings) " +
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      [id, MEETING, speaker, source, text, start, end, BASE + i, timings(text, start, end, oneWord)],
    ]),
  ];
}

/** Each of `texts` ends a line of `whole` of its own, in this order. */
function assertInOrder(whole, texts, what) {
  const lines = whole.split("\n").map((line) => line.trim());
  let from = 0;
  for (const text of texts) {
    const at = lines.findIndex((line, i) => i >= from && line.endsWith(text));
    assert.ok(at >= 0, `${what}: "${text}" missing or out of order in\n${whole}`);
    from = at + 1;
  }
}

/** Seconds each speaker talked, summed over the stored lines of positive length. */
function talkOf(lines) {
  const talk = {};
  for (const l of lines) talk[l.speakerId] = (talk[l.speakerId] ?? 0) + Math.max(0, l.endTime - l.startTime);
  return talk;
}

describe("a retyped line and a corrected Chinese line, split afterwards", { skip: missing, timeout: 180_000 }, () => {
  let place;
  let program;
  let browser;
  let page;
  let mcp;
  let talkBefore;

  // The talk-time line of each speaker in the speakers panel.
  const talkShown = async () => {
    const shown = {};
    for (const id of [ANA, BOB]) {
      const row = page.locator(`[data-speaker-row="${id}"]`);
      await row.waitFor();
      shown[id] = (await row.textContent()).match(/\d+s · \d+%/)?.[0];
    }
    return shown;
  };

  // Retypes the whole text of line `id` and waits until it is stored.
  async function retype(id, text) {
    const field = lineText(page, id);
    await field.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
    await field.blur();
    return storedWhen(page, MEETING, id, `the retyped line ${id}`, (s) => s.text === text);
  }

  // Splits line `id` at `offset` with Enter and waits until both halves are stored.
  async function split(id, offset) {
    await lineText(page, id).click();
    await caretAt(page, offset);
    await page.keyboard.press("Enter");
    return waitFor(`the split of ${id}`, async () => {
      const lines = await storedLines(page, MEETING);
      return lines.length > LINES.length + (id === "l-a0" ? 0 : 1) ? lines : null;
    });
  }

  before(async () => {
    place = temporaryHome("vorma-retyped-split-");
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    program = await startProgram({ place, name: "retyped-split" });
    await waitForBridge(program);
    writeLibrary(place, seedStatements());
    page = await openPage(browser, program.url);
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    mcp = await connectMcp(place, { client: { name: "e2e-retyped-split", version: "1.0.0" } });
    await openMeetingAt(page, MEETING, "l-a0");
    talkBefore = await talkShown();
  });

  after(async () => {
    if (page) await saveScreenshot(page, "retyped-split-last").catch(() => {});
    await mcp?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await program?.stop().catch(() => {});
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a line retyped whole keeps its words inside its own time, and splits there", async () => {
    // Both edits first: a check that fails must not leave the line unsplit for the tests after.
    const stored = await retype("l-a0", RETYPED);
    const lines = await split("l-a0", RETYPED_AT);
    for (const [word, start, end] of timedWords(stored))
      assert.ok(start >= 2 && end <= 8 && start <= end, `"${word}" timed ${start}–${end}, outside 2–8`);
    const [head, tail] = lines.filter((l) => l.speakerId === ANA);
    assert.equal(head.id, "l-a0");
    assert.equal(tail.text, RETYPED.slice(RETYPED_AT));
    assert.ok(tail.startTime > 2 && tail.startTime < 8, `the second half starts at ${tail.startTime}`);
    assert.equal(head.endTime, tail.startTime);
    assert.equal(tail.endTime, 8);
  });

  test("a corrected Chinese line, one word, is cut at the caret inside its time", async () => {
    const stored = await retype("l-a1", CORRECTED);
    const lines = await split("l-a1", CORRECTED_AT);
    assert.deepEqual(timedWords(stored), [[CORRECTED, 20, 28]]);
    const at = lines.findIndex((l) => l.id === "l-a1");
    const [head, tail] = [lines[at], lines[at + 1]];
    assert.equal(tail.text, CORRECTED.slice(CORRECTED_AT));
    const cut = 20 + (8 * CORRECTED_AT) / CORRECTED.length;
    assert.ok(Math.abs(tail.startTime - cut) < 1e-9, `the second half starts at ${tail.startTime}, not ${cut}`);
    assert.equal(head.endTime, tail.startTime);
    assert.deepEqual(timedWords(head).map((w) => w[0]), [CORRECTED.slice(0, CORRECTED_AT)]);
    assert.deepEqual(timedWords(tail).map((w) => w[0]), [CORRECTED.slice(CORRECTED_AT)]);
  });

  test("the stored lines keep the spoken order and every speaker's talk time", async () => {
    const lines = await storedLines(page, MEETING);
    assert.deepEqual(lines.map((l) => l.text.trim()), SPOKEN);
    assert.deepEqual(talkOf(lines), { [ANA]: 14, [BOB]: 12 });
  });

  test("the view, reopened, shows the sentences in order, with the same talk time", async () => {
    await page.reload();
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await openMeetingAt(page, MEETING, "l-a0");
    await waitFor("every line drawn", async () => (await drawnRows(page).count()) === SPOKEN.length);
    const shown = await drawnRows(page).evaluateAll((rows) =>
      rows.map((row) => row.querySelector('[aria-label="Line text"]')?.textContent.trim()),
    );
    assert.deepEqual(shown, SPOKEN);
    assert.deepEqual(await talkShown(), talkBefore);
    assert.deepEqual(talkBefore, { [ANA]: "14s · 54%", [BOB]: "12s · 46%" });
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("get-transcript gives the sentences in order", async () => {
    const result = await mcp.callTool({ name: "get-transcript", arguments: { meeting_id: MEETING } });
    assert.notEqual(result.isError, true, JSON.stringify(result).slice(0, 300));
    const { transcript } = JSON.parse(result.content.find((item) => item.type === "text").text);
    assertInOrder(transcript, SPOKEN, "get-transcript");
  });

  test("the Markdown export gives the sentences in order", async () => {
    const { markdown } = await invokeIn(page, "export_compose_meeting", { meetingId: MEETING, templateId: null });
    assertInOrder(markdown, SPOKEN, "the Markdown export");
  });
});
