// The people view on the real commands over a seeded library: the list's
// orders, search and silent people; a group with boosted words; the review
// cards confirming and removing voice prints with their toasts; and a profile
// renamed, merged into another speaker (never the user's own) and deleted,
// with where each leaves the user. Speakers are made with db_create_speaker and given lines of the
// seeded recordings; the voice prints awaiting review are written into the
// library, since only a long recording teaches the program a new one.
// Screenshots land in tests/e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  invokeIn,
  launchBrowser,
  missingSeedRig,
  saveScreenshot,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingSeedRig() || missingLibraryWriter();

const rowOf = (page, name) => page.locator("[data-speaker-id]", { hasText: name });
const listedNames = (page, names) =>
  page
    .locator("[data-speaker-id]")
    .allTextContents()
    .then((texts) => names.filter((n) => texts.some((t) => t.includes(n))).sort((a, b) => indexIn(texts, a) - indexIn(texts, b)));
const indexIn = (texts, name) => texts.findIndex((t) => t.includes(name));

/** A clip of `samples` little-endian floats, as an SQL blob literal: a rising tone. */
function clipLiteral(samples) {
  const bytes = Buffer.alloc(samples * 4);
  for (let i = 0; i < samples; i++) bytes.writeFloatLE(Math.sin(i / 8) * (i / samples), i * 4);
  return `X'${bytes.toString("hex")}'`;
}

async function openPeople(page) {
  await page.getByRole("button", { name: "Speakers", exact: true }).first().click();
  await page.locator('[data-testid="view-speakers"]').waitFor({ timeout: 15_000 });
}

async function sortBy(page, label) {
  await page.getByRole("button", { name: /^(Most active|Alphabetical|Recently seen|Most speaking time)/ }).click();
  await page.getByRole("menuitemcheckbox", { name: label }).click();
}

describe("the people view over seeded recordings", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-people-");
  let browser;
  let program;
  let page;
  const people = {};

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(browser, place, [{ title: "Planning", lines: 3 }], { name: "people" });
    ({ program, page } = seeded);
    const [planning] = seeded.meetings;
    for (const label of ["Zed Talker", "Amy Brief", "Silent Sam", "Bea Merge"])
      people[label] = await invokeIn(page, "db_create_speaker", { label });
    // Zed says two lines, Amy one: Zed has the more speaking time.
    await invokeIn(page, "db_reassign_segment_speaker", { segmentId: planning.lineIds[0], speakerId: people["Zed Talker"].id });
    await invokeIn(page, "db_reassign_segment_speaker", { segmentId: planning.lineIds[1], speakerId: people["Zed Talker"].id });
    await invokeIn(page, "db_reassign_segment_speaker", { segmentId: planning.lineIds[2], speakerId: people["Amy Brief"].id });
    const clip = clipLiteral(4000);
    writeLibrary(
      place,
      ["Zed Talker", "Amy Brief"].map((label, i) => [
        `INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, duration, createdAt, ambiguous, meetingId, segmentId, source, reviewedAt)
         VALUES (?, 0, zeroblob(256), ${clip}, 4.0, ?, ?, ?, ?, 'mic', NULL)`,
        [people[label].id, Date.now() / 1000 - 60 + i, i === 0 ? 1 : 0, planning.id, planning.lineIds[i * 2]],
      ]),
    );
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.reload();
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    if (page) await saveScreenshot(page, "people-last").catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("sorts, searches and shows the people who haven't spoken", async () => {
    await openPeople(page);
    await rowOf(page, "Zed Talker").waitFor({ timeout: 15_000 });
    assert.equal(await rowOf(page, "Silent Sam").count(), 0);
    assert.match(await rowOf(page, "Zed Talker").textContent(), /1 meeting · \d+s of speech/);

    await sortBy(page, "Alphabetical");
    await waitFor("the alphabetical order", async () => (await listedNames(page, ["Amy Brief", "Zed Talker"])).join() === "Amy Brief,Zed Talker");
    await sortBy(page, "Most speaking time");
    await waitFor("the speaking-time order", async () => (await listedNames(page, ["Amy Brief", "Zed Talker"])).join() === "Zed Talker,Amy Brief");
    await saveScreenshot(page, "people-by-speaking-time");

    await page.getByRole("button", { name: /^Show \d+ (person who hasn't|people who haven't) spoken yet$/ }).click();
    await rowOf(page, "Silent Sam").waitFor({ timeout: 10_000 });
    assert.match(await rowOf(page, "Silent Sam").textContent(), /hasn't spoken yet/);
    await page.getByRole("button", { name: /^Hide \d+/ }).click();
    await waitFor("Sam hidden again", async () => (await rowOf(page, "Silent Sam").count()) === 0);

    const search = page.getByPlaceholder("Name or email");
    await search.fill("silent");
    await rowOf(page, "Silent Sam").waitFor({ timeout: 10_000 });
    await waitFor("only Sam listed", async () => (await page.locator("[data-speaker-id]").count()) === 1);
    await search.fill("nobody here");
    await page.getByText('No people match "nobody here".').waitFor({ timeout: 10_000 });
    await search.fill("");
    await rowOf(page, "Zed Talker").waitFor({ timeout: 10_000 });
  });

  test("a new group gets boosted words", async () => {
    await openPeople(page);
    await page.getByRole("button", { name: "Filter by group" }).click();
    await page.getByRole("menuitem", { name: "New group" }).click();
    await page.getByPlaceholder("Group name…").fill("Design crew");
    await page.keyboard.press("Enter");
    const band = page.getByRole("region", { name: "Group" });
    await band.getByText("0 members").waitFor({ timeout: 10_000 });
    await page.getByText("No one in this group yet. Add people from their profile.").waitFor();
    const words = band.getByRole("textbox", { name: "Boosted words" });
    await waitFor("the words loaded", () => words.isEnabled(), 10_000);
    await words.fill("Acme");
    await words.press("Enter");
    await band.getByText("Acme", { exact: true }).waitFor({ timeout: 10_000 });
    const [group] = (await invokeIn(page, "db_list_speaker_groups")).filter((g) => g.name === "Design crew");
    assert.ok(group, "the group is stored");
    await waitFor("the stored words", async () => (await invokeIn(page, "db_list_group_vocab_terms", { groupId: group.id })).join() === "Acme");
    await saveScreenshot(page, "people-group-words");
    await page.getByRole("button", { name: /^Filtered to Design crew/ }).click();
    await page.getByRole("menuitem", { name: "All people" }).click();
  });

  test("review cards confirm and remove voice prints with their toasts", async () => {
    await openPeople(page);
    await page.getByText("2 voice prints to review").click();
    await page.locator('[data-testid="view-speakersReview"]').waitFor({ timeout: 10_000 });
    const card = (name) => page.locator("[data-review-key]", { hasText: `Is this ${name}?` });
    await card("Amy Brief").waitFor({ timeout: 10_000 });
    await card("Zed Talker").getByText("unclear").waitFor();
    await saveScreenshot(page, "people-review");

    await card("Amy Brief").getByRole("button", { name: "Yes" }).click();
    await page.getByText("Voice print confirmed").waitFor({ timeout: 10_000 });
    await waitFor("Amy's card gone", async () => (await card("Amy Brief").count()) === 0, 10_000);

    await card("Zed Talker").getByRole("button", { name: "No" }).click();
    await page.getByText("Voice print removed").waitFor({ timeout: 10_000 });
    await page.getByText("You're all caught up. New voice prints show up here to review.").waitFor({ timeout: 10_000 });
    assert.equal((await invokeIn(page, "db_get_voice_references", { speakerId: people["Zed Talker"].id })).length, 0);
    assert.equal((await invokeIn(page, "db_list_unreviewed_voice_refs")).length, 0);
  });

  test("a profile is renamed, merged into another speaker and deleted", async () => {
    // The user's own speaker is never offered as a merge target.
    await invokeIn(page, "db_upsert_user_speaker", { label: "Pat Myself" });
    await openPeople(page);
    await page.getByRole("button", { name: /^Show \d+/ }).click();
    await rowOf(page, "Silent Sam").click();
    const profile = page.locator('[data-testid="view-speaker"]');
    await profile.getByText("Voice prints", { exact: true }).waitFor({ timeout: 10_000 });

    const name = profile.getByRole("textbox", { name: "Edit name" });
    await name.click();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("Sam Renamed");
    await page.keyboard.press("Enter");
    const sam = people["Silent Sam"].id;
    await waitFor("the stored name", async () => (await invokeIn(page, "db_get_speaker_detail", { speakerId: sam }))?.label === "Sam Renamed");

    await profile.getByRole("button", { name: "More" }).click();
    await page.getByRole("menuitem", { name: "Merge into…" }).click();
    await page.getByPlaceholder("Search people…").fill("pat");
    await page.getByText("Nothing for “pat”.").waitFor({ timeout: 10_000 });
    await page.getByPlaceholder("Search people…").fill("bea");
    await page.keyboard.press("Enter");
    await page.getByText("Permanently delete Sam Renamed?").waitFor();
    await saveScreenshot(page, "people-merge-confirm");
    await page.getByRole("button", { name: "Merge and delete Sam Renamed" }).click();
    // The target's profile opens.
    await profile.getByRole("textbox", { name: "Edit name" }).filter({ hasText: "Bea Merge" }).waitFor({ timeout: 10_000 });
    assert.equal(await invokeIn(page, "db_get_speaker_detail", { speakerId: sam }), null);

    await profile.getByRole("button", { name: "More" }).click();
    await page.getByRole("menuitem", { name: "Delete speaker" }).click();
    await page.getByText("Permanently delete Bea Merge?").waitFor();
    await page.getByRole("button", { name: "Delete permanently" }).click();
    // The list opens, and going back skips the deleted profiles.
    await page.locator('[data-testid="view-speakers"]').waitFor({ timeout: 10_000 });
    assert.equal(await invokeIn(page, "db_get_speaker_detail", { speakerId: people["Bea Merge"].id }), null);
    assert.equal(await rowOf(page, "Bea Merge").count(), 0);
  });
});
