// The home view over seeded recordings: the date groups as the page clock
// moves, opening a row, tagging it from its menu, the filters with their
// notices, the two-click delete, the schedule dialog's meeting in the upcoming
// strip, the upcoming settings and the meeting settings of an upcoming row,
// each change read back from what the program stored. Screenshots land in
// tests/e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  invokeIn,
  launchBrowser,
  missingSeedRig,
  openPage,
  saveScreenshot,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingSeedRig();
const DAY = 86_400_000;

const homeView = (page) => page.locator('[data-testid="home-view"]');
const row = (page, title) => page.locator('[data-testid="recording-row"]', { hasText: title });
const headers = (page) => page.locator('[data-testid="library-group-header"]');
const strip = (page) => page.locator('[data-testid="upcoming-strip"]');

async function openHome(page) {
  await page.getByRole("button", { name: "Meetings", exact: true }).first().click();
  await homeView(page).waitFor({ timeout: 15_000 });
}

async function rowMenu(page, title) {
  await row(page, title).click({ button: "right" });
  return page.getByRole("menu");
}

/** Noon of the Wednesday after the week of `time` (ms): that week is then "Last week". */
function wednesdayAfter(time) {
  const d = new Date(time);
  const monday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
  return new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 9, 12).getTime();
}

describe("the home view over seeded recordings", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-home-");
  let browser;
  let program;
  let page;
  let alpha;
  let beta;

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(
      browser,
      place,
      [{ title: "Alpha review", tags: ["Design"] }, { title: "Beta sync" }],
      { name: "home" },
    );
    ({ program, page } = seeded);
    [alpha, beta] = seeded.meetings;
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.reload();
    await homeView(page).waitFor({ timeout: 15_000 });
    await row(page, "Beta sync").waitFor({ timeout: 15_000 });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "home-last").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("groups the recordings under Today, Yesterday and Last week as the clock moves", async () => {
    const clocked = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    const now = Date.now();
    await clocked.clock.install({ time: now });
    await clocked.goto(page.url());
    await row(clocked, "Alpha review").waitFor({ timeout: 15_000 });
    const labels = () => headers(clocked).allTextContents();
    assert.deepEqual(await labels(), ["Today"]);
    await saveScreenshot(clocked, "home-today");

    // The view's clock ticks every 10 seconds.
    await clocked.clock.setSystemTime(now + DAY);
    await clocked.clock.fastForward(10_000);
    await waitFor("the Yesterday group", async () => (await labels()).join() === "Yesterday", 10_000);
    await saveScreenshot(clocked, "home-yesterday");

    await clocked.clock.setSystemTime(wednesdayAfter(now));
    await clocked.clock.fastForward(10_000);
    await waitFor("the Last week group", async () => (await labels()).join() === "Last week", 10_000);
    await saveScreenshot(clocked, "home-last-week");
    await clocked.close();
  });

  test("opens a row's meeting", async () => {
    await row(page, "Beta sync").click();
    await page.locator(`[data-testid="meeting-view"][data-meeting-id="${beta.id}"]`).waitFor({ timeout: 15_000 });
    await openHome(page);
    await row(page, "Beta sync").waitFor();
  });

  test("tags a row from its menu's Tags…", async () => {
    const tag = await invokeIn(page, "db_create_tag", { name: "Urgent" });
    await (await rowMenu(page, "Beta sync")).getByRole("menuitem", { name: "Tags…" }).click();
    const popover = page.getByLabel("Tags", { exact: true });
    await popover.getByText("Urgent").click();
    await waitFor(
      "the stored tag",
      async () => (await invokeIn(page, "db_list_meeting_tags", { meetingId: beta.id })).some((t) => t.id === tag.id),
      10_000,
    );
    await page.keyboard.press("Escape");
    await row(page, "Beta sync").getByTestId("tag-chip").filter({ hasText: "Urgent" }).waitFor({ timeout: 10_000 });
    await saveScreenshot(page, "home-tagged");
  });

  test("filters by tag, speaker and day, with the notice when nothing passes", async () => {
    // A speaker who spoke only in the other meeting: one of its lines moved to them.
    const speaker = await invokeIn(page, "db_create_speaker", { label: "Only Beta" });
    await invokeIn(page, "db_reassign_segment_speaker", { segmentId: beta.lineIds[0], speakerId: speaker.id });
    await page.reload();
    await row(page, "Beta sync").waitFor({ timeout: 15_000 });

    await page.getByRole("button", { name: "Filter by tag" }).click();
    await page.getByRole("dialog").getByText("Design").click();
    await page.keyboard.press("Escape");
    await waitFor("only the tagged row", async () => (await page.locator('[data-testid="recording-row"]').count()) === 1, 10_000);
    assert.equal(await row(page, "Alpha review").count(), 1);
    await saveScreenshot(page, "home-filter-tag");

    await page.getByRole("button", { name: "Filter by speaker" }).click();
    await page.getByRole("dialog").getByText("Only Beta").click();
    await page.keyboard.press("Escape");
    await page.getByTestId("filter-notice").filter({ hasText: "No recordings match the active filters." }).waitFor({ timeout: 10_000 });
    await saveScreenshot(page, "home-filter-notice");
    await page.getByRole("button", { name: "Clear all filters" }).click();
    await waitFor("every row back", async () => (await page.locator('[data-testid="recording-row"]').count()) === 2, 10_000);

    await page.getByRole("button", { name: "Filter by date" }).click();
    await page.getByRole("dialog").locator("button:not([disabled])", { hasText: new RegExp(`^${new Date().getDate()}$`) }).first().click();
    await page.keyboard.press("Escape");
    await waitFor("one group of the chosen day", async () => (await headers(page).count()) === 1 && !(await headers(page).first().textContent()).includes("Today"), 10_000);
    await saveScreenshot(page, "home-filter-day");
    await page.getByRole("button", { name: "Clear all filters" }).click();
  });

  test("deletes a recording on the second click", async () => {
    const menu = await rowMenu(page, "Alpha review");
    await menu.getByRole("menuitem", { name: "Delete recording" }).click();
    const confirm = menu.getByRole("menuitem", { name: "Click to confirm" });
    await confirm.waitFor();
    assert.equal((await invokeIn(page, "db_fetch_meetings")).length, 2, "the first click deleted");
    await confirm.click();
    await row(page, "Alpha review").waitFor({ state: "detached", timeout: 10_000 });
    const left = (await invokeIn(page, "db_fetch_meetings")).map((m) => m.id);
    assert.ok(!left.includes(alpha.id) && left.includes(beta.id), `left ${left}`);
  });

  test("a meeting scheduled in the dialog appears in the upcoming strip", async () => {
    await page.getByRole("button", { name: "Schedule a meeting" }).click();
    const dialog = page.getByRole("dialog", { name: "Schedule a meeting" });
    await dialog.getByLabel("Title").fill("Planning");
    await dialog.getByRole("button", { name: "Schedule" }).click();
    await dialog.waitFor({ state: "detached", timeout: 10_000 });
    await strip(page).locator('[data-testid="recording-row"]', { hasText: "Planning" }).waitFor({ timeout: 15_000 });
    const [stored] = await invokeIn(page, "db_fetch_upcoming_meetings");
    assert.equal(stored.title, "Planning");
    assert.equal(stored.endedAt - stored.startedAt, 30 * 60);
    await saveScreenshot(page, "home-scheduled");
  });

  test("the upcoming settings popover writes the window and the limit", async () => {
    await page.getByRole("button", { name: "Upcoming settings" }).click();
    const popover = page.getByTestId("upcoming-settings-popover");
    await popover.getByRole("button", { name: "3d", exact: true }).click();
    await popover.getByRole("button", { name: "5", exact: true }).click();
    await waitFor("the stored window", async () => (await invokeIn(page, "settings_get")).calendar?.upcomingWindow === "threeDays", 10_000);
    await waitFor("the stored limit", async () => (await invokeIn(page, "settings_get")).calendar?.upcomingDisplayLimit === 5, 10_000);
    await saveScreenshot(page, "home-upcoming-settings");
    await popover.getByRole("button", { name: "Close" }).click();
  });

  test("the meeting settings of an upcoming row write its summary plan", async () => {
    const upcoming = strip(page).locator('[data-testid="recording-row"]', { hasText: "Planning" });
    await upcoming.hover();
    await upcoming.getByRole("button", { name: "Meeting settings" }).click();
    await page.getByRole("button", { name: "Summary model" }).click();
    await page.getByRole("option", { name: /No summary/ }).click();
    const [stored] = await invokeIn(page, "db_fetch_upcoming_meetings");
    await waitFor(
      "the stored plan",
      async () => (await invokeIn(page, "db_fetch_meeting", { id: stored.id })).autoSummarize === false,
      10_000,
    );
    await saveScreenshot(page, "home-meeting-settings");
  });
});
