// The Calendar tab in the program: a Google account connected from the tab
// against the fake provider on the loopback (calendar_provider_server.mjs)
// is listed with its calendars, whose switches store the choice; each plain
// control writes exactly its partial into settings.json; and the user's own
// addresses round-trip through the speaker e-mail commands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, temporaryHome } from "./harness.mjs";
import { startCalendarProviderServer } from "./calendar_provider_server.mjs";
import {
  installConsentRecorder,
  missingCalendarPrerequisite,
  missingSecretReader,
  secretStore,
} from "./calendar_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { mark, openTab, readSettings, startSettingsRig, waitForChange } from "./settings_tools.mjs";

const ACCOUNT = {
  sub: "g-settings-1",
  email: "ada@example.com",
  calendars: [
    { kind: "calendar#calendarListEntry", id: "ada@example.com", summary: "Mine", primary: true, accessRole: "owner" },
    { kind: "calendar#calendarListEntry", id: "team@group.calendar.google.com", summary: "Team", accessRole: "reader" },
  ],
};

describe("settings calendar tab", { skip: missingCalendarPrerequisite(), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-settings-calendar-");
  let providers;
  let recorder;
  let rig;
  let browser;
  let page;
  let connectionId = null;

  before(async () => {
    providers = await startCalendarProviderServer();
    recorder = installConsentRecorder(place);
    rig = await startSettingsRig({ name: "settings-calendar", place, env: providers.env, servers: [providers] });
    ({ browser, page } = rig);
    await openTab(page, "Calendar");
    await page.getByTestId("calendar-tab").waitFor();
  });

  after(async () => {
    try {
      await rig?.close();
    } finally {
      if (connectionId && !missingSecretReader()) secretStore("clear", `vorma-oauth-google-${connectionId}`);
    }
  });

  const settingsFile = () => readSettings(place);
  // Runs `act`, then answers the settings:changed it caused with the file as written.
  async function written(what, act) {
    const from = await mark(page);
    await act();
    const [changed] = await waitForChange(page, from, what);
    return { document: changed.payload, file: settingsFile() };
  }
  const toggle = (name) => page.getByRole("switch", { name, exact: true });

  test("without an account, only the accounts section shows", async () => {
    await page.getByText("No calendar accounts connected.").waitFor();
    assert.equal(await page.getByRole("region", { name: "Visibility" }).count(), 0);
  });

  test("a Google account connected from the tab is listed with its calendars", async () => {
    providers.signInAs("google", ACCOUNT);
    const opened = recorder.opened().length;
    await page.getByRole("button", { name: "Add Google account" }).click();
    await page.getByRole("button", { name: "Connecting…" }).waitFor();
    const consent = await waitFor("the consent address", () => recorder.opened()[opened]);
    const tab = await browser.newPage();
    try {
      const response = await tab.goto(consent);
      assert.equal(new URL(response.url()).pathname, "/callback");
    } finally {
      await tab.close();
    }
    const row = page.locator('[data-testid^="calendar-connection-"]').first();
    await row.waitFor({ timeout: 30_000 });
    connectionId = (await row.getAttribute("data-testid")).replace("calendar-connection-", "");
    assert.match(await row.textContent(), /Google· ada@example\.com/);
    assert.match(await row.getByTestId("calendar-connection-status").textContent(), /^(Last synced|Never synced)/);

    await row.getByRole("button", { name: "Expand calendars" }).click();
    await toggle("Sync Mine").waitFor();
    assert.equal(await toggle("Sync Mine").getAttribute("aria-checked"), "true");
    assert.equal(await toggle("Sync Team").getAttribute("aria-checked"), "false");
    await toggle("Sync Team").click();
    await waitFor("the Team calendar selected", async () => {
      const list = await page.invoke("calendar_list_connection_calendars", { connectionId });
      return list.find((c) => c.calendarId === "team@group.calendar.google.com")?.isSelected === true;
    });
    await saveScreenshot(page, "settings-calendar-account");
  });

  test("each plain control writes exactly its partial", async () => {
    await page.getByRole("region", { name: "Visibility" }).waitFor();
    const before = settingsFile();

    let { document, file } = await written("the link toggle", () => toggle("Link to calendar events").click());
    assert.equal(file.autoLinkRecordingsToMeetings, !before.autoLinkRecordingsToMeetings);
    assert.deepEqual(file.calendar, before.calendar);
    assert.deepEqual(document.calendar, before.calendar);

    ({ file } = await written("the link-less events toggle", () => toggle("Ignore events without a conferencing link").click()));
    assert.deepEqual(file.calendar, {
      ...before.calendar,
      visibility: { ...before.calendar.visibility, hideWithoutConferencingLink: !before.calendar.visibility.hideWithoutConferencingLink },
    });

    ({ file } = await written("the upcoming window", async () => {
      await page.getByRole("combobox", { name: "Show events for" }).click();
      await page.getByRole("option", { name: "Today only" }).click();
    }));
    assert.equal(file.calendar.upcomingWindow, "today");

    const sources = await page.invoke("calendar_list_conferencing_providers");
    ({ file } = await written("the restriction", () => toggle("Restrict by conferencing source").click()));
    assert.deepEqual(file.calendar.visibility.conferencingSources, sources);
    ({ file } = await written("Zoom off", () => toggle("Show Zoom events").click()));
    assert.deepEqual(file.calendar.visibility.conferencingSources, sources.filter((s) => s !== "zoom"));

    const patterns = page.getByRole("textbox", { name: "Attendee patterns" });
    ({ file } = await written("a pattern", async () => {
      await patterns.fill("Room *");
      await patterns.press("Enter");
    }));
    assert.deepEqual(file.calendar.excludedAttendeePatterns, ["Room *"]);
    await page.getByRole("button", { name: "Remove pattern Room *" }).waitFor();
  });

  test("the user's own addresses round-trip through the e-mail commands", async () => {
    const section = page.getByRole("region", { name: "Your email addresses" });
    // The connected account may have named the user already.
    if (!(await page.invoke("db_get_user_speaker"))) {
      await section.getByText(/^Add your name on the People page first/).waitFor();
      await page.invoke("db_upsert_user_speaker", { label: "Ada" });
    }
    const speaker = await page.invoke("db_get_user_speaker");
    const known = (await page.invoke("db_get_speaker_emails", { speakerId: speaker.id })).map((e) => e.email);
    await section.getByRole("button", { name: "Add email" }).click();
    const input = section.getByRole("textbox", { name: "Email address" });
    await input.fill("  Ada@Home.ORG ");
    await input.press("Enter");
    await section.getByText("ada@home.org", { exact: true }).waitFor();
    const stored = await page.invoke("db_get_speaker_emails", { speakerId: speaker.id });
    assert.deepEqual(stored.map((e) => e.email), [...known, "ada@home.org"]);

    await section.getByRole("button", { name: "Add email" }).click();
    await input.fill("not an address");
    await input.press("Enter");
    await section.getByText("That doesn't look like an email address.").waitFor();
    await input.press("Escape");
    await input.press("Escape");

    await section.getByRole("button", { name: "Remove ada@home.org" }).click();
    await waitFor("the address unbound", async () =>
      !(await page.invoke("db_get_speaker_emails", { speakerId: speaker.id })).some((e) => e.email === "ada@home.org"),
    );
  });
});
