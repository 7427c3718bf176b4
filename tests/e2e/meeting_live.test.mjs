// The meeting view while a meeting records and right after: a resumed
// recording of fixture speech grows in the live pane, which follows its
// bottom until the user scrolls away; an image pasted meanwhile lands in the
// transcript and the media tab; and the stop hands over to the historical
// pane on the same tab.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  invokeIn,
  launchBrowser,
  missingSeedRig,
  pngBytes,
  saveScreenshot,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";
import {
  captureButton,
  meetingView,
  pasteImage,
  row,
  scroller,
  scrollToEnd,
  tab,
} from "./meeting_tools.mjs";
import { playVoices, waitFor } from "./recording_tools.mjs";

// Enough stored lines that the live pane scrolls.
const RESUMED_LINES = 80;
const TONE = { hz: 437, seconds: 2, silence: 1, offset: 0 };

const skip = missingSeedRig();

describe("a meeting in the live pane", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-meeting-live-");
  const sink = process.env.VORMA_TEST_MIC_FEED_SINK;
  let browser;
  let program;
  let page;
  let resumed;
  let recording = false;
  let tones = 0;

  const playTone = () => playVoices(sink, path.join(place.home, `live-${tones++}.raw`), [TONE]);

  /** The stored lines of the resumed meeting that the seeding did not make. */
  const newLines = async () => {
    const seeded = new Set(resumed.lineIds);
    const lines = await invokeIn(page, "db_fetch_segments", { meetingId: resumed.id });
    return lines
      .filter((s) => !seeded.has(s.id) && String(s.text ?? "").trim() !== "")
      .sort((a, b) => a.startTime - b.startTime);
  };

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(browser, place, [{ title: "Resumed call", lines: RESUMED_LINES }], {
      name: "meeting-live",
    });
    ({ program, page } = seeded);
    [resumed] = seeded.meetings;
    await page.setViewportSize({ width: 1400, height: 800 });
    await page.evaluate(async () => {
      window.__heard = [];
      for (const name of ["engine:event", "audio:processed"])
        await window.__vorma.listen(name, (payload) => window.__heard.push({ event: name, payload }));
    });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "meeting-live-last").catch(() => {});
    if (recording) await invokeIn(page, "engine_stop_session").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a resumed recording grows at the bottom of the live pane", async () => {
    await invokeIn(page, "engine_start_session", { resumeMeetingId: resumed.id });
    recording = true;
    // The program's own navigation shows the recording meeting.
    await meetingView(page, resumed.id).waitFor({ timeout: 30_000 });
    const last = row(page, resumed.lineIds.at(-1));
    await waitFor("the stored lines' bottom in view", () => last.isVisible());
    assert.equal(await row(page, resumed.lineIds[0]).isVisible(), false, "the pane did not scroll");

    await playTone();
    const [first] = await waitFor("the first new line", async () => {
      const lines = await newLines();
      return lines.length > 0 ? lines : null;
    }, 45_000);
    await waitFor("the new line in view", () => row(page, first.id).isVisible());
    await saveScreenshot(page, "meeting-live-grown");

    // Scrolled up, the pane stops following; "Jump to latest" brings it back.
    await scroller(page).hover();
    await page.mouse.wheel(0, -2000);
    const jump = page.getByRole("button", { name: "Jump to latest" });
    await jump.waitFor();
    await playTone();
    const second = await waitFor("the second new line", async () => (await newLines()).find((s) => s.id !== first.id), 45_000);
    await row(page, second.id).waitFor({ state: "attached" }).catch(() => {});
    assert.equal(await row(page, second.id).isVisible(), false, "the pane followed while scrolled away");
    await jump.click();
    await waitFor("the latest line in view", () => row(page, second.id).isVisible());
    await jump.waitFor({ state: "hidden" });
  });

  test("an image pasted while recording shows in the transcript and the media tab", async () => {
    // The live pane captures; a paste outside any text field stores the image.
    assert.equal(await captureButton(page).isEnabled(), true, "the live pane cannot capture");
    await page.evaluate(() => document.activeElement?.blur());
    await pasteImage(page, pngBytes(320, 180, [30, 144, 255]));
    const shot = await waitFor("the stored screenshot", async () => {
      const chrome = await invokeIn(page, "db_get_meeting_chrome", { meetingId: resumed.id });
      return chrome.screenshots[0] ?? null;
    });
    assert.equal(shot.width, 320);
    await page.getByRole("img", { name: "Meeting screenshot" }).first().waitFor();
    await tab(page, "Media").click();
    await page.getByRole("img", { name: "Meeting screenshot" }).first().waitFor();
    await saveScreenshot(page, "meeting-live-media");
  });

  test("after the stop the historical pane takes over on the same tab", async () => {
    const from = await page.evaluate(() => window.__heard.length);
    await invokeIn(page, "engine_stop_session");
    recording = false;
    await waitFor("the processed audio", () =>
      page.evaluate(
        ([f, id]) => window.__heard.slice(f).some((h) => h.event === "audio:processed" && h.payload === id),
        [from, resumed.id],
      ),
    60_000);
    // The historical pane offers no capture; the media tab stays chosen.
    await captureButton(page).and(page.locator(":disabled")).waitFor({ timeout: 30_000 });
    assert.equal(await tab(page, "Media").getAttribute("aria-selected"), "true");
    await page.getByRole("img", { name: "Meeting screenshot" }).first().waitFor();
    // The historical pane draws what the recording stored.
    await tab(page, "Transcript").click();
    const lines = await newLines();
    await scrollToEnd(page, lines.at(-1).id);
  });
});
