// The insights view through the real program over a seeded library
// (recordings of fixture speech, people made with db_create_speaker and given
// lines): its overview, a picked day, and the meetings, dictation and people
// tabs. Screenshots land in tests/e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  missingSeedRig,
  saveScreenshot,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";

const skip = missingPrerequisite() || missingSeedRig();

const insightsView = (page) => page.getByTestId("view-insights");

async function openInsights(page) {
  await page.getByRole("button", { name: "Insights", exact: true }).first().click();
  await insightsView(page).waitFor({ timeout: 15_000 });
}

/** A stat card (the first region of that name: a section may share it). */
const card = (page, name) => page.getByRole("region", { name, exact: true }).first();
const cardValue = (page, name) => card(page, name).getByTestId("stat-value").textContent();

describe("the insights view", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-insights-");
  let browser;
  let library = null;

  /** The seeded library, made once by the first test that needs it. */
  function seeded() {
    library ??= (async () => {
      const seeding = await seedLibrary(
        browser,
        place,
        [
          { title: "Design review", lines: 4 },
          { title: "Planning sync", lines: 3 },
        ],
        { name: "insights" },
      );
      const { page, meetings } = seeding;
      const [design, planning] = meetings;
      const ada = await invokeIn(page, "db_create_speaker", { label: "Ada Lovelace" });
      const ben = await invokeIn(page, "db_create_speaker", { label: "Ben Ng" });
      const you = await invokeIn(page, "db_get_user_speaker");
      // Every line gets a speaker: Ada in both meetings, Ben in the design
      // review only, and the user in both (people count only in meetings the
      // user spoke in).
      for (const [segmentId, speakerId] of [
        [design.lineIds[0], ada.id],
        [design.lineIds[1], ben.id],
        [design.lineIds[2], ada.id],
        [design.lineIds[3], you.id],
        [planning.lineIds[0], ada.id],
        [planning.lineIds[1], ada.id],
        [planning.lineIds[2], you.id],
      ])
        await invokeIn(page, "db_reassign_segment_speaker", { segmentId, speakerId });
      await page.setViewportSize({ width: 1400, height: 1000 });
      await page.reload();
      await openInsights(page);
      return { ...seeding, ada, ben };
    })();
    return library;
  }

  before(async () => {
    browser = await launchBrowser();
  });

  after(async () => {
    const seededPage = library ? (await library.catch(() => null))?.page : null;
    if (seededPage) await saveScreenshot(seededPage, "insights-last").catch(() => {});
    await browser?.close();
    if (library) await (await library.catch(() => null))?.program.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the overview draws the seeded meetings, people and records", async () => {
    const { page } = await seeded();
    await page.getByRole("tab", { name: "Overview" }).click();
    await card(page, "Meetings").waitFor({ timeout: 15_000 });
    assert.equal(await cardValue(page, "Meetings"), "2");
    const circle = page.getByRole("region", { name: "Your circle" });
    await circle.getByRole("button", { name: "Ada Lovelace" }).hover();
    await circle.getByText(/^Ada Lovelace: 2 meetings, .*\. Usually with Ben Ng \(1\)\.$/).waitFor({ timeout: 10_000 });
    const records = page.getByTestId("records");
    await records.getByText("Person you met most").waitFor();
    assert.match(await records.textContent(), /Person you met mostAda Lovelace2 meetings/);
    assert.match(await records.textContent(), /Longest meeting(Design review|Planning sync)/);
    await saveScreenshot(page, "insights-overview");
  });

  test("a picked day lists the seeded meetings and opens one", async () => {
    const { page, meetings } = await seeded();
    await page.getByRole("tab", { name: "Overview" }).click();
    const today = new Date();
    const label = `${today.getDate()} ${new Intl.DateTimeFormat("en-GB", { month: "short" }).format(today)}, open its meetings`;
    const dayByDay = page.getByRole("region", { name: "Day by day" });
    await dayByDay.getByRole("button", { name: label }).click();
    const picked = dayByDay.getByTestId("picked-meetings");
    await picked.getByText("Design review").waitFor({ timeout: 15_000 });
    await picked.getByText("Planning sync").waitFor();
    assert.match(await picked.textContent(), /2 meetings · /);
    await saveScreenshot(page, "insights-day");
    await picked.getByRole("button", { name: /Design review/ }).click();
    await page.waitForFunction(
      (id) => document.querySelector(`[data-meeting-id="${id}"]`) !== null || !document.querySelector('[data-testid="view-insights"]'),
      meetings[0].id,
      { timeout: 15_000 },
    );
    await openInsights(page);
  });

  test("the meetings, dictation and people tabs draw the seeded library", async () => {
    const { page, ada } = await seeded();

    await page.getByRole("tab", { name: "Meetings" }).click();
    await page.getByTestId("insights-meetings").waitFor({ timeout: 15_000 });
    assert.equal(await page.getByText("Only 2 meetings so far. This fills in as you meet.").count(), 3);
    const bands = await page.getByTestId("size-bands").getByRole("button").allTextContents();
    const counted = bands.map((b) => Number(/(\d+) meetings?$/.exec(b)?.[1] ?? NaN));
    assert.equal(counted.reduce((a, b) => a + b, 0), 2, bands.join(" / "));
    assert.ok(bands.includes("2 people1 meeting"), bands.join(" / "));
    await saveScreenshot(page, "insights-meetings");

    await page.getByRole("tab", { name: "Dictation" }).click();
    await page.getByTestId("insights-dictation").waitFor({ timeout: 15_000 });
    assert.equal(await cardValue(page, "Dictations"), "0");
    await page.getByText("No dictations in those thirteen weeks.").waitFor();
    await saveScreenshot(page, "insights-dictation");

    await page.getByRole("tab", { name: "People" }).click();
    const table = page.getByTestId("people-table");
    await table.waitFor({ timeout: 15_000 });
    const names = await table.locator("tbody tr td:first-child").allTextContents();
    assert.deepEqual(names.map((n) => n.replace(/^[A-Z?]{1,2}/, "")), ["Ada Lovelace", "Ben Ng"]);
    assert.equal(await cardValue(page, "People you met"), "2");
    await saveScreenshot(page, "insights-people");
    await table.locator("tbody tr").first().click();
    await insightsView(page).waitFor({ state: "detached", timeout: 15_000 });
    assert.ok(ada.id);
  });
});
