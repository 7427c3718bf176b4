// Search inside text written without spaces: a library whose lines are
// written straight into its file by Python's sqlite3 (no code of the
// program's), in Chinese, Japanese and Thai beside English, searched by the
// command palette (typed into its box, and its command), the meeting search
// and vorma_mcp's search-transcripts tool over the official MCP client. A word
// inside a run of those scripts is found, down to one character; the English
// results stay as they were.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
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
import { waitFor } from "./recording_tools.mjs";

const missing = missingPrerequisite() || missingProgram(MCP_BIN) || missingLibraryWriter();

const BASE = 1_760_000_000;
const MEETINGS = {
  zh: { id: randomUUID(), title: "发布计划会议", at: BASE },
  ja: { id: randomUUID(), title: "定例ミーティング", at: BASE + 3600 },
  th: { id: randomUUID(), title: "ประชุมงบประมาณ", at: BASE + 7200 },
  en: { id: randomUUID(), title: "Budget review", at: BASE + 10_800 },
};
const LINES = {
  zh: "我们下周五发布测试版。",
  zh2: "测试，版本号还没定",
  ja: "明日の会議で資料を確認します",
  th: "สวัสดีครับทุกคน วันนี้เราจะคุยเรื่องงบประมาณ",
  en: "The budget for the launch is ready",
  en2: "We reviewed the budgets again",
  // Latin words and numbers inside runs: the word index holds each run as one token.
  zh3: "我们用iPhone测试了新版本",
  zh4: "第3轮测试有100个用户",
  th2: "ทดสอบ100ครั้ง",
  // In both indexes: a line of Latin words beside a Chinese one.
  en3: "Ship the iPhone build, 测试 done",
};
const LINE_MEETING = {
  zh: "zh",
  zh2: "zh",
  ja: "ja",
  th: "th",
  en: "en",
  en2: "en",
  zh3: "zh",
  zh4: "ja",
  th2: "th",
  en3: "en",
};
const LINE_IDS = Object.fromEntries(Object.keys(LINES).map((key) => [key, randomUUID()]));

function seedStatements() {
  const statements = Object.values(MEETINGS).map((m) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [m.id, m.title, m.at, m.at + 3000],
  ]);
  Object.entries(LINES).forEach(([key, text], i) => {
    const meeting = MEETINGS[LINE_MEETING[key]];
    statements.push([
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [LINE_IDS[key], meeting.id, text, i * 4, i * 4 + 3, meeting.at + i],
    ]);
  });
  return statements;
}

const keyOfLine = (id) => Object.keys(LINE_IDS).find((key) => LINE_IDS[key] === id) ?? id;
const keyOfMeeting = (id) => Object.keys(MEETINGS).find((key) => MEETINGS[key].id === id) ?? id;
const sorted = (list) => [...list].sort();

// The query, the lines the transcript searches find (by key, sorted), and the
// meetings the palette's meeting list finds (by title, notes or speaker).
const CASES = [
  { query: "测试版", lines: ["zh"], meetings: [] },
  { query: "下周五", lines: ["zh"], meetings: [] },
  { query: "版", lines: ["zh", "zh2", "zh3"], meetings: [] },
  { query: "试版", lines: ["zh"], meetings: [] },
  { query: "试版本", lines: [], meetings: [] }, // "测试，版本" has a comma between
  { query: "会議", lines: ["ja"], meetings: [] },
  { query: "資料を確認", lines: ["ja"], meetings: [] },
  { query: "ครับ", lines: ["th"], meetings: [] },
  { query: "งบประมาณ", lines: ["th"], meetings: ["th"] },
  { query: "计划", lines: [], meetings: ["zh"] },
  { query: "ミーティング", lines: [], meetings: ["ja"] },
  { query: "budget", lines: ["en", "en2"], meetings: ["en"] },
  { query: "launch", lines: ["en"], meetings: [] },
  { query: "iPhone", lines: ["zh3", "en3"], meetings: [] },
  { query: "100", lines: ["zh4", "th2"], meetings: [] },
  { query: "3", lines: ["zh4"], meetings: [] },
  // Marks typed around a word separate it from them, as in the indexed lines.
  { query: "「資料」", lines: ["ja"], meetings: [] },
  { query: "“测试版”", lines: ["zh"], meetings: [] },
  { query: "(版", lines: ["zh", "zh2", "zh3"], meetings: [] },
  { query: "“budget”", lines: ["en", "en2"], meetings: [] },
];

describe("search inside Chinese, Japanese and Thai lines", { skip: missing, timeout: 180_000 }, () => {
  let place;
  let program;
  let browser;
  let page;
  let mcp;

  before(async () => {
    place = temporaryHome("vorma-search-scripts-");
    browser = await launchBrowser();
    await completeOnboarding(browser, place);
    program = await startProgram({ place, name: "search-scripts" });
    await waitForBridge(program);
    writeLibrary(place, seedStatements());
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    mcp = await connectMcp(place, { client: { name: "e2e-search", version: "1.0.0" } });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "search-scripts-last").catch(() => {});
    await mcp?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await program?.stop().catch(() => {});
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the palette's command finds each run inside its line, and its meetings", async () => {
    for (const c of CASES) {
      const found = await invokeIn(page, "db_palette_search", { query: c.query });
      // One line per meeting: the palette's hits are the lines' meetings, once each.
      const hits = found.segments.map((hit) => keyOfMeeting(hit.segment.meetingId));
      const meetingsOfLines = [...new Set(c.lines.map((key) => LINE_MEETING[key]))];
      assert.deepEqual(sorted(hits), sorted(meetingsOfLines), c.query);
      for (const hit of found.segments) assert.ok(c.lines.includes(keyOfLine(hit.segment.id)), c.query);
      assert.deepEqual(sorted(found.meetings.map((m) => keyOfMeeting(m.id))), sorted(c.meetings), c.query);
    }
  });

  test("the meeting search finds a word inside a title", async () => {
    for (const c of CASES) {
      const found = await invokeIn(page, "db_search_meetings", { query: c.query, filters: null });
      assert.deepEqual(sorted(found.map((m) => keyOfMeeting(m.id))), sorted(c.meetings), c.query);
    }
  });

  test("search-transcripts finds each run inside its line, every hit", async () => {
    for (const c of CASES) {
      const result = await mcp.callTool({ name: "search-transcripts", arguments: { query: c.query } });
      assert.notEqual(result.isError, true, JSON.stringify(result).slice(0, 300));
      // A result is a run of neighbouring hits; its text holds each hit's line.
      const texts = result.structuredContent.results.map((run) => run.text);
      const keys = Object.keys(LINES).filter((key) => texts.some((text) => text.includes(LINES[key])));
      assert.deepEqual(sorted(keys), sorted(c.lines), c.query);
    }
  });

  test("a Latin word lists a line both indexes hold once, before the lines only the character index holds", async () => {
    const found = await invokeIn(page, "db_palette_search", { query: "iPhone" });
    assert.deepEqual(found.segments.map((hit) => keyOfLine(hit.segment.id)), ["en3", "zh3"]);
    const result = await mcp.callTool({ name: "search-transcripts", arguments: { query: "iPhone" } });
    assert.notEqual(result.isError, true, JSON.stringify(result).slice(0, 300));
    const texts = result.structuredContent.results.map((run) => run.text);
    assert.equal(texts.length, 2, JSON.stringify(texts));
    assert.ok(texts[0].includes(LINES.en3), texts[0]);
    assert.ok(texts[1].includes(LINES.zh3), texts[1]);
  });

  test("a NUL in the query finds no line, and no error", async () => {
    for (const query of ["budget\u0000", "测\u0000试"]) {
      const found = await invokeIn(page, "db_palette_search", { query });
      assert.deepEqual(found.segments, [], JSON.stringify(query));
      const result = await mcp.callTool({ name: "search-transcripts", arguments: { query } });
      assert.notEqual(result.isError, true, JSON.stringify(result).slice(0, 300));
      assert.deepEqual(result.structuredContent, { nextOffset: null, results: [] }, JSON.stringify(query));
    }
  });

  test("a word typed into the palette shows its line", async () => {
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.getByTestId("main-chrome").waitFor();
    await page.keyboard.press("Control+k");
    const palette = page.getByTestId("command-palette");
    const input = palette.getByPlaceholder("Search meetings and transcripts…");
    await input.waitFor();
    await input.fill("测试版");
    await palette.getByText("Transcript matches").waitFor();
    const hit = palette.locator('[data-testid="palette-row"][data-kind="segment"]').first();
    await hit.waitFor();
    assert.match(await hit.textContent(), /测试版/);
    await saveScreenshot(page, "search-scripts-palette");
    await page.keyboard.press("Escape");
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });
});
