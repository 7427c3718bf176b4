// The meeting view over a long recorded meeting: a real recording of fixture
// speech grown to 5,000 lines through the program's own commands, opened the
// way the program opens a meeting, then read, searched, edited, split and
// merged, annotated, noted, tagged, corrected, reassigned, played and read as
// prose through the page, with every change checked in what the program
// stored; and the summary tab of a finished meeting streaming, stopping,
// storing and editing a summary from a scripted language model.
import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  completeOnboarding,
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  missingSeedRig,
  openPage,
  saveScreenshot,
  seedLibrary,
  seededLineText,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import {
  backToTop,
  caretAt,
  drawnRows,
  lineText,
  openMeetingAt,
  row,
  scroller,
  scrollToEnd,
  selectWord,
  storedLine,
  storedLines,
  storedWhen,
  tab,
  timedWords,
  transport,
  visibleLines,
} from "./meeting_tools.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { waitFor } from "./recording_tools.mjs";

const LINES = 5000;
// The one line that holds "aa", twice, overlapping.
const FIND_LINE = 4000;
const lineTextOf = (i) => (i === FIND_LINE ? "aaa" : seededLineText(i));
// A transcript note the seeding writes.
const NOTED_LINE = 9;
const SEEDED_NOTE = "Seeded note on line ten";

const skip = missingSeedRig();

describe("a 5,000-line meeting in the meeting view", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-meeting-view-");
  let browser;
  let program;
  let page;
  let meeting;

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(
      browser,
      place,
      [
        {
          title: "Long review",
          lines: LINES,
          lineText: lineTextOf,
          notes: [{ line: NOTED_LINE, text: SEEDED_NOTE }],
        },
      ],
      { settings: { experimental: { proseTranscript: true } }, name: "meeting-view" },
    );
    ({ program, page } = seeded);
    [meeting] = seeded.meetings;
    await page.setViewportSize({ width: 1400, height: 900 });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "meeting-view-last").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  const id = (i) => meeting.lineIds[i];
  let opened = false;

  beforeEach(async () => {
    if (opened) await backToTop(page, id(0));
  });

  test("opens on its first rows and draws only a window of the 5,000", async () => {
    await openMeetingAt(page, meeting.id, id(0));
    opened = true;
    await saveScreenshot(page, "meeting-view-open");
    const drawn = await drawnRows(page).count();
    assert.ok(drawn > 0 && drawn < 200, `${drawn} rows drawn of ${LINES}`);
    assert.equal((await lineText(page, id(0)).textContent()).trim(), lineTextOf(0));
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("scrolls to the last line and back", async () => {
    await scrollToEnd(page, id(LINES - 1));
    assert.equal(await row(page, id(0)).count(), 0, "the first row stayed drawn at the bottom");
    await scroller(page).evaluate((el) => el.scrollTo({ top: 0 }));
    await row(page, id(0)).waitFor();
  });

  test("find counts overlapping matches and walks them both ways", async () => {
    await page.keyboard.press("Control+f");
    const field = page.getByPlaceholder("Find in transcript…");
    await field.waitFor();
    await field.fill("zzq");
    await page.getByText("No results").waitFor();
    await field.fill("aa");
    // "aa" lies twice in "aaa", one character apart, and nowhere else.
    await page.getByText("1 of 2").waitFor();
    await row(page, id(FIND_LINE)).waitFor({ state: "visible" });
    await field.press("Enter");
    await page.getByText("2 of 2").waitFor();
    await field.press("Enter");
    await page.getByText("1 of 2").waitFor();
    await field.press("Shift+Enter");
    await page.getByText("2 of 2").waitFor();
    const [others, active] = await page.evaluate(() =>
      ["transcript-match", "transcript-match-active"].map((name) => CSS.highlights?.get(name)?.size ?? -1),
    );
    assert.equal(active, 1, "the active match is not highlighted once");
    // The active one may or may not count among the matches too.
    assert.ok(others === 1 || others === 2, `${others} matches highlighted beside the active one`);
    await field.press("Escape");
    await field.waitFor({ state: "hidden" });
  });

  test("an edit stores the text with the old words' timings kept", async () => {
    const before = await storedLine(page, meeting.id, id(1));
    const text = lineText(page, id(1));
    await text.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" again");
    await text.blur();
    const after = await storedWhen(page, meeting.id, id(1), "the edited text", (s) =>
      s.text.endsWith(" again"),
    );
    assert.equal(after.text, `${lineTextOf(1)} again`);
    const old = timedWords(before);
    const last = old.at(-1);
    // The added word has no timing of its own: zero length at the end of the one before.
    assert.deepEqual(timedWords(after), [...old, ["again", last[2], last[2]]]);
  });

  test("Enter splits a line at the caret and Backspace merges it back", async () => {
    const original = await storedLine(page, meeting.id, id(2));
    const words = timedWords(original);
    const text = lineText(page, id(2));
    await text.click();
    await caretAt(page, "Seeded line 3 ".length);
    await page.keyboard.press("Enter");

    const split = await waitFor("the stored split", async () => {
      const lines = await storedLines(page, meeting.id);
      const at = lines.findIndex((s) => s.id === id(2));
      const next = lines[at + 1];
      return next && next.id !== id(3) ? { head: lines[at], tail: next } : null;
    });
    assert.equal(split.head.text.trim(), "Seeded line 3");
    assert.equal(split.tail.text.trim(), "keeps its words");
    assert.deepEqual(timedWords(split.head), words.slice(0, 3));
    assert.deepEqual(timedWords(split.tail), words.slice(3));
    assert.equal(split.tail.startTime, words[3][1], "the new line starts at its first word");
    assert.equal(split.head.endTime, words[3][1]);
    assert.equal(split.tail.endTime, original.endTime);

    // The caret went to the start of the new line: Backspace there merges.
    await row(page, split.tail.id).waitFor();
    await lineText(page, split.tail.id).click();
    await caretAt(page, 0);
    await page.keyboard.press("Backspace");
    const merged = await storedWhen(page, meeting.id, id(2), "the merged line", (s) =>
      s.text.includes("keeps"),
    );
    assert.equal(await storedLine(page, meeting.id, split.tail.id), undefined, "the merged line stayed");
    assert.deepEqual(merged.text.split(/\s+/).filter(Boolean), original.text.split(" "));
    assert.deepEqual(timedWords(merged), words);
    assert.equal(merged.endTime, original.endTime);
  });

  test("the context menu marks a line important", async () => {
    await row(page, id(5)).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Mark as important" }).click();
    await storedWhen(page, meeting.id, id(5), "the important mark", (s) => s.important === true);
    // The menu now offers the opposite.
    await row(page, id(5)).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Unmark as important" }).waitFor();
    await page.keyboard.press("Escape");
  });

  test("\"Add note\" opens the new note's editor with the focus and stores its text", async () => {
    await row(page, id(6)).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add note" }).click();
    // The new note's editor takes the focus (its twin in the hidden notes tab does not).
    await page.locator('textarea[placeholder="Empty note"]:focus').waitFor({ timeout: 5_000 });
    await page.keyboard.type("Check the figures");
    await page.keyboard.press("Enter");
    await waitFor("the stored transcript note", async () => {
      const chrome = await invokeIn(page, "db_get_meeting_chrome", { meetingId: meeting.id });
      return chrome.notes.some((n) => n.segmentId === id(6) && n.text === "Check the figures");
    });
  });

  test("the meeting notes and a transcript note survive a reload", async () => {
    await tab(page, "Notes").click();
    const editor = page.locator('.ProseMirror[contenteditable="true"]').first();
    await editor.click();
    await page.keyboard.type("Follow up on the budget");
    await waitFor("the stored meeting notes", async () => {
      const stored = await invokeIn(page, "db_fetch_meeting", { id: meeting.id });
      return stored.humanNotes?.includes("Follow up on the budget");
    });

    await page.reload();
    await openMeetingAt(page, meeting.id, null);
    await tab(page, "Notes").click();
    await page.getByText("Follow up on the budget").waitFor();
    await page.getByText("Transcript notes").waitFor();
    const listed = page.getByRole("textbox", { name: "Note text" });
    await waitFor("the seeded transcript note in the list", async () =>
      (await listed.evaluateAll((els) => els.map((e) => e.value))).includes(SEEDED_NOTE),
    );
    await tab(page, "Transcript").click();
    await row(page, id(NOTED_LINE)).getByRole("button", { name: /^Note \d+$/ }).first().waitFor();
  });

  test("an action point is added and ticked off", async () => {
    await tab(page, "Actions").click();
    const composer = page.getByPlaceholder("Add an action…");
    await composer.fill("Send the minutes", { timeout: 5_000 });
    await composer.press("Enter");
    const stored = await waitFor("the stored action point", async () => {
      const points = await invokeIn(page, "db_list_action_points_for_meeting", { meetingId: meeting.id });
      return points.find((p) => p.description === "Send the minutes");
    });
    assert.equal(stored.status, "open");
    await page.getByRole("button", { name: "Mark done" }).first().click();
    await waitFor("the ticked action point", async () => {
      const points = await invokeIn(page, "db_list_action_points_for_meeting", { meetingId: meeting.id });
      return points.find((p) => p.id === stored.id)?.status === "done";
    });
    await page.getByRole("button", { name: "Mark not done" }).waitFor();
    await tab(page, "Transcript").click();
  });

  test("a tag is created from the side column and attached", async () => {
    await page.getByRole("button", { name: "+ Add tag" }).click();
    await page.keyboard.type("quarterly");
    await page.keyboard.press("Enter");
    const tags = await waitFor("the attached tag", async () => {
      const list = await invokeIn(page, "db_list_meeting_tags", { meetingId: meeting.id });
      return list.length > 0 ? list : null;
    });
    assert.deepEqual(
      tags.map((t) => t.name),
      ["quarterly"],
    );
    await page.getByRole("button", { name: "Remove tag" }).waitFor();
  });

  test("a word corrected into the global vocabulary", async () => {
    const target = lineText(page, id(7));
    const at = await selectWord(target, "keeps");
    await page.mouse.click(at.x, at.y, { button: "right" });
    await page.getByRole("menuitem", { name: "Correct to…" }).click();
    await page.getByText("Correct “keeps” to:").waitFor();
    await page.getByPlaceholder("Start typing a word…").fill("Kepler");
    await page.getByText("Create “Kepler”").click();
    const line = await storedWhen(page, meeting.id, id(7), "the corrected line", (s) =>
      s.text.includes("Kepler"),
    );
    assert.equal(line.text, "Seeded line 8 Kepler its words");
    const vocabulary = await invokeIn(page, "db_list_global_vocabulary");
    assert.ok(
      vocabulary.some((term) => term.text === "Kepler"),
      `the global vocabulary: ${JSON.stringify(vocabulary)}`,
    );
  });

  test("a line moved to a new person, then back past the guard", async () => {
    const before = await storedLine(page, meeting.id, id(8));
    await row(page, id(8)).getByRole("button", { name: /Reassign speaker|Assign a speaker/ }).first().click();
    const search = page.getByPlaceholder("Search or create person...");
    await search.fill("Dana");
    await page.getByText("Create “Dana”").click();
    const moved = await storedWhen(page, meeting.id, id(8), "the new person", (s) =>
      s.speakerId !== before.speakerId && s.assignmentKind === "manual",
    );

    // Moving a line the user assigned asks first.
    await row(page, id(8)).getByRole("button", { name: /Reassign speaker/ }).first().click();
    await search.fill("");
    const others = page.getByRole("option").filter({ hasNotText: "Dana" });
    await others.first().click();
    await page.getByText("Before you reassign").waitFor();
    await page.getByText("You confirmed this line as Dana.").waitFor();
    await page.getByRole("button", { name: "Reassign anyway" }).click();
    await storedWhen(page, meeting.id, id(8), "the move past the guard", (s) => s.speakerId !== moved.speakerId);
  });

  test("playback follows the active line down the transcript", async () => {
    await row(page, id(0)).hover();
    await row(page, id(0)).getByRole("button", { name: "Listen from here" }).click();
    // Its 5,000 lines share a few seconds of audio: playing them scrolls far.
    const deepest = await waitFor("the transcript following playback", async () => {
      const shown = await visibleLines(page);
      const at = Math.max(-1, ...shown.map((line) => meeting.lineIds.indexOf(line)));
      return at > LINES / 2 ? at : null;
    }, 15_000);
    assert.ok(deepest > LINES / 2);
    await row(page, id(0)).waitFor({ state: "detached" });
    // Stopped, so that the next test's scroll is not followed away.
    if (await transport(page, "Pause").isVisible()) await transport(page, "Pause").click();
    await transport(page, "Play").waitFor();
  });

  test("switching to prose reads the same lines as paragraphs", async () => {
    await tab(page, "Transcript").click();
    await page.getByRole("group", { name: "Transcript view" }).getByRole("button", { name: "Prose" }).click();
    await waitFor("the layout setting", async () => (await invokeIn(page, "settings_get")).transcriptLayout === "flow");
    // Prose draws runs of words instead of rows of editable lines.
    await page.locator(`[id="segment-${id(0)}"][data-run-key]`).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Line text" }).count(), 0, "rows stayed beside the prose");
    await saveScreenshot(page, "meeting-view-prose");
    await page.getByRole("group", { name: "Transcript view" }).getByRole("button", { name: "Rows" }).click();
    await row(page, id(0)).waitFor();
  });
});

// A finished meeting written into the library before the program starts,
// and a language model that streams what each test scripts.
const SUMMARY_MEETING = "5b0f6c2e-8a41-4d3b-9f7e-2c1a4b6d8e90";
const SUMMARY_LINES = ["We ship the release on Friday.", "Dana checks the notes first."];
const summaryMeetingRows = () => {
  const ended = Date.now() / 1000 - 600;
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
        "VALUES (?, 'Planning sync', ?, ?, 'ended', 'manual')",
      [SUMMARY_MEETING, ended - 120, ended],
    ],
    ...SUMMARY_LINES.map((text, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [`${SUMMARY_MEETING.slice(0, -2)}${10 + i}`, SUMMARY_MEETING, text, i * 10, i * 10 + 8, ended],
    ]),
  ];
};
const summarySettings = (baseUrl) => ({
  autoSummarize: false,
  llm: {
    profiles: [{ id: "fake", name: "Fake model", provider: "custom", model: "fake-1", baseUrl }],
    summaryProfileId: "fake",
    prompts: [{ id: "brief", name: "Brief", body: "Write brief notes.", kind: "summary" }],
    summaryPromptId: "brief",
  },
});

describe(
  "the summary tab of a meeting",
  { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 90_000 },
  () => {
    const place = temporaryHome("vorma-meeting-summary-");
    let browser;
    let program;
    let page;
    let model;

    before(async () => {
      model = await startModelServer();
      browser = await launchBrowser();
      await completeOnboarding(browser, place, summarySettings(model.baseUrl));
      writeLibrary(place, summaryMeetingRows());
      program = await startProgram({ name: "meeting-summary", place });
      page = await openPage(browser, program.url);
      await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    });

    after(async () => {
      await browser?.close();
      await program?.stop().catch(() => {});
      await model?.close();
      fs.rmSync(place.home, { recursive: true, force: true });
    });

    const summaryTab = () => page.locator("[data-phase]");
    const openSummaryTab = async () => {
      await openMeetingAt(page, SUMMARY_MEETING);
      await tab(page, "Summary").click();
      await summaryTab().waitFor();
    };
    const generate = () => page.getByRole("button", { name: "Generate summary", exact: true }).first().click();
    const stored = () => invokeIn(page, "llm_summary_snapshot", { meetingId: SUMMARY_MEETING });

    test("streams a generated summary, stops it, keeps the saved one and its edit", async () => {
      await openSummaryTab();
      await summaryTab().getByText("No summary yet.").waitFor();

      // A run that streams and then waits: its tokens show as they come, and stopping it
      // closes the model's stream and keeps nothing.
      model.script({ pieces: ["Draft ", "notes so far"], hold: true });
      await generate();
      await summaryTab().getByText("Draft notes so far").waitFor({ timeout: 20_000 });
      assert.equal(await summaryTab().getAttribute("data-phase"), "streaming");
      const asked = model.requests().at(-1).body;
      assert.equal(asked.stream, true);
      assert.equal(asked.model, "fake-1");
      const userText = asked.messages.at(-1).content;
      for (const line of SUMMARY_LINES) assert.ok(userText.includes(line), `the request lacks "${line}"`);
      assert.ok(userText.includes("Write brief notes."), "the request lacks the prompt");
      await saveScreenshot(page, "meeting-summary-streaming");
      await page.getByRole("button", { name: "Stop generating" }).click();
      await summaryTab().getByText("No summary yet.").waitFor();
      await waitFor("the model's stream to close", () => model.closed().includes(0));
      assert.equal((await stored()).saved, null);

      // A run the model cuts off: stored with its provenance and the cut-off mark.
      model.script({ pieces: ["## Decisions\n\n", "The team ships on Friday"], finish: "length" });
      // The metadata run follows with its JSON answer.
      model.script({
        pieces: [JSON.stringify({ title: "Release planning", chapters: [{ timestamp: "00:00:00", title: "Release" }], actionPoints: [] })],
      });
      await generate();
      await waitFor("the saved summary", async () => (await stored()).saved?.cutOff === true);
      const saved = (await stored()).saved;
      assert.match(saved.content, /The team ships on Friday/);
      assert.equal(saved.generatedByProfileName, "Fake model");
      assert.equal(saved.generatedByPromptName, "Brief");
      await waitFor("the generated chapters", async () =>
        (await invokeIn(page, "llm_fetch_chapters", { meetingId: SUMMARY_MEETING })).length === 1,
      );

      // After a reload the tab shows the stored summary with where it came from.
      await page.reload();
      await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
      await openSummaryTab();
      await waitFor("the finished summary", async () => (await summaryTab().getAttribute("data-phase")) === "complete");
      await summaryTab().getByText("The team ships on Friday").waitFor();
      await summaryTab().getByText(/Model Fake model\s+·\s+Prompt Brief/).waitFor();
      const cutOff = summaryTab().getByText("Cut off: the model ran out of room.");
      await cutOff.waitFor();
      await saveScreenshot(page, "meeting-summary-saved");

      // An edit is stored and clears the cut-off mark.
      await summaryTab().getByText("The team ships on Friday").click();
      await page.keyboard.press("End");
      await page.keyboard.type(" at noon");
      await waitFor("the stored edit", async () => {
        const now = (await stored()).saved;
        return now.content.includes("The team ships on Friday at noon") && now.cutOff === false;
      });
      await cutOff.waitFor({ state: "detached" });
      assert.deepEqual(page.errors, []);
    });
  },
);
