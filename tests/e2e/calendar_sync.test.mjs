// Calendar sync end to end: a Google account connected through the browser
// against the fake provider of calendar_provider_server.mjs, two of its
// calendars selected, a week of events (a recurring series, a self-declined,
// a cancelled, an all-day and an excluded attendee's event, one with several
// join links) synced into scheduled meetings; a second pass that changes
// nothing; the upcoming list filtered by service; a calendar switched off and
// on; a deleted event that stays deleted; and the disconnect.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  attemptIn,
  invokeIn,
  launchBrowser,
  openPage,
  pageListens,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { startCalendarProviderServer } from "./calendar_provider_server.mjs";
import {
  installConsentRecorder,
  missingCalendarPrerequisite,
  missingSecretReader,
  secretStore,
} from "./calendar_tools.mjs";
import { readLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";






// ---------------------------------------------------------------------------
// The account and its week.

const PRIMARY = "ada.lovelace@example.com";
const TEAM = "team@group.calendar.google.com";
const ADA = {
  sub: "110248495921238986421",
  email: PRIMARY,
  calendars: [
    { kind: "calendar#calendarListEntry", id: PRIMARY, summary: PRIMARY, primary: true, accessRole: "owner" },
    { kind: "calendar#calendarListEntry", id: TEAM, summary: "Team", accessRole: "writer" },
  ],
};

const HOUR = 3600_000;
const at = (hoursFromNow) => new Date(Math.floor(Date.now() / HOUR) * HOUR + hoursFromNow * HOUR);
const when = (hoursFromNow, length = 1) => ({
  start: { dateTime: at(hoursFromNow).toISOString().replace(".000Z", "Z"), timeZone: "UTC" },
  end: { dateTime: at(hoursFromNow + length).toISOString().replace(".000Z", "Z"), timeZone: "UTC" },
});
const self = { email: PRIMARY, self: true, organizer: true, responseStatus: "accepted" };
const grace = { email: "Grace.Hopper@Example.com", displayName: "Grace Hopper", responseStatus: "accepted" };
const bot = { email: "notetaker@bots.example.com", displayName: "Note taker", responseStatus: "accepted" };
const MEET = "https://meet.google.com/abc-defg-hij";
const ZOOM = "https://us02web.zoom.us/j/81234567890?pwd=abc";
const TEAMS = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0";

const PRIMARY_EVENTS = [
  { id: "weekly_a", status: "confirmed", summary: "Weekly sync", recurringEventId: "weekly",
    hangoutLink: MEET, attendees: [self, grace, bot], ...when(2) },
  { id: "weekly_b", status: "confirmed", summary: "Weekly sync", recurringEventId: "weekly",
    hangoutLink: MEET, attendees: [self, grace, bot], ...when(26) },
  { id: "declined", status: "confirmed", summary: "Not for me", hangoutLink: MEET,
    attendees: [{ ...self, organizer: false, responseStatus: "declined" }, grace], ...when(4) },
  { id: "cancelled", status: "cancelled", summary: "Called off", hangoutLink: MEET, ...when(5) },
  { id: "all-day", status: "confirmed", summary: "Offsite",
    start: { date: at(48).toISOString().slice(0, 10) }, end: { date: at(72).toISOString().slice(0, 10) } },
  { id: "multi", status: "confirmed", summary: "Vendor call", location: TEAMS,
    description: `<p>Join on <a href="${ZOOM}">Zoom</a></p><p>Backup: ${MEET}</p>`,
    attendees: [self, grace], ...when(6) },
  { id: "doomed", status: "confirmed", summary: "Deleted by the user", hangoutLink: MEET, ...when(8) },
];
const TEAM_EVENTS = [
  { id: "standup", status: "confirmed", summary: "Team standup",
    conferenceData: { entryPoints: [{ entryPointType: "video", uri: ZOOM }] },
    attendees: [{ ...self, organizer: false }, grace], ...when(3) },
];

// ---------------------------------------------------------------------------

describe("calendar sync of a connected account", { skip: missingCalendarPrerequisite(), timeout: 120_000 }, () => {
  let providers;
  let browser;
  let program;
  let page;
  let recorder;
  let connectionId;
  const place = temporaryHome("vorma-e2e-calendar-sync-");

  before(async () => {
    providers = await startCalendarProviderServer();
    providers.signInAs("google", ADA);
    providers.setEvents("google", PRIMARY, PRIMARY_EVENTS);
    providers.setEvents("google", TEAM, TEAM_EVENTS);
    recorder = installConsentRecorder(place);
    browser = await launchBrowser();
    program = await startProgram({ place, env: providers.env, name: "calendar-sync" });
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await page.evaluate(async () => {
      window.__heard = [];
      for (const event of ["calendar:status", "db:invalidated", "meeting:gone"])
        await window.__vorma.listen(event, (payload) => window.__heard.push({ event, payload }));
    });
    for (const event of ["calendar:status", "db:invalidated", "meeting:gone"])
      await pageListens(page, event);
    await invokeIn(page, "settings_set", {
      partial: { calendar: { excludedAttendeePatterns: ["*@bots.example.com"] } },
    });
  });

  after(async () => {
    await page?.close().catch(() => {});
    await program?.stop().catch(() => {});
    await browser?.close();
    await providers?.close();
    if (connectionId && !missingSecretReader()) secretStore("clear", `vorma-oauth-google-${connectionId}`);
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  const heard = () => page.evaluate(() => window.__heard.slice());
  const scheduled = () =>
    readLibrary(
      place,
      "SELECT id, title, calendarId, calendarEventId, recurringSeriesId, meetingUrl, " +
        "conferencingProviders, state FROM meeting WHERE source = 'calendar' AND state = 'scheduled' " +
        "ORDER BY calendarEventId",
    );
  const eventIds = (rows) => rows.map((r) => r.calendarEventId);

  /** The first calendar:status heard after `from`, and everything heard before it. */
  async function untilStatus(from) {
    const all = await waitFor("a calendar:status", async () => {
      const now = await heard();
      return now.slice(from).some((h) => h.event === "calendar:status") ? now : null;
    });
    const rest = all.slice(from);
    return rest.slice(0, rest.findIndex((h) => h.event === "calendar:status") + 1);
  }

  async function setSelected(calendarId, selected) {
    const from = (await heard()).length;
    const answer = await invokeIn(page, "calendar_set_calendar_selected", {
      connectionId,
      calendarId,
      selected,
    });
    assert.equal(answer, null);
    // The background sync ends with the status.
    return untilStatus(from);
  }

  test("connecting syncs the primary calendar; switching the second on brings its events", async () => {
    const before = recorder.opened().length;
    const answer = attemptIn(page, "calendar_connect_oauth", { kind: "google" });
    const consent = await waitFor("the consent address", () => recorder.opened()[before], 20_000);
    const tab = await browser.newPage();
    await tab.goto(consent);
    await tab.close();
    const connected = await answer;
    assert.ok(connected.ok, connected.error);
    connectionId = connected.value;

    const listed = await invokeIn(page, "calendar_list_connection_calendars", { connectionId });
    assert.deepEqual(listed, [
      { calendarId: PRIMARY, label: PRIMARY, isPrimary: true, isSelected: true },
      { calendarId: TEAM, label: "Team", isPrimary: false, isSelected: false },
    ]);
    // A refresh re-reads the account's list at once and answers the same list.
    assert.deepEqual(
      await invokeIn(page, "calendar_refresh_connection_calendars", { connectionId }),
      listed,
    );
    assert.deepEqual(eventIds(scheduled()), ["doomed", "multi", "weekly_a", "weekly_b"]);

    await setSelected(TEAM, true);
    const rows = scheduled();
    assert.deepEqual(eventIds(rows), ["doomed", "multi", "standup", "weekly_a", "weekly_b"]);
    const byEvent = Object.fromEntries(rows.map((r) => [r.calendarEventId, r]));
    assert.equal(byEvent.weekly_a.recurringSeriesId, "weekly");
    assert.equal(byEvent.weekly_a.meetingUrl, MEET);
    assert.equal(byEvent.standup.calendarId, TEAM);
    assert.equal(byEvent.standup.meetingUrl, ZOOM);
    assert.equal(byEvent.multi.meetingUrl, ZOOM, "the first link of the description");
    assert.match(byEvent.multi.conferencingProviders, /zoom/);

    // The excluded attendee is nowhere; Grace is an attendee and a participant.
    const attendees = readLibrary(
      place,
      "SELECT email FROM meeting_attendee WHERE meetingId = ? ORDER BY email",
      [byEvent.weekly_a.id],
    ).map((r) => r.email);
    assert.deepEqual(attendees, ["ada.lovelace@example.com", "grace.hopper@example.com"]);
    const participants = readLibrary(
      place,
      "SELECT e.email FROM meeting_participant p JOIN speaker_email e ON e.speakerId = p.speakerId " +
        "WHERE p.meetingId = ?",
      [byEvent.weekly_a.id],
    ).map((r) => r.email);
    assert.ok(participants.includes("grace.hopper@example.com"), JSON.stringify(participants));
    assert.ok(!participants.includes("notetaker@bots.example.com"));
  });

  test("this build has no calendar store: the permission is unavailable", async () => {
    await invokeIn(page, "calendar_recheck_permission", {});
    assert.equal(await invokeIn(page, "calendar_get_permission", {}), "unavailable");
    const asked = await attemptIn(page, "calendar_request_access", {});
    assert.deepEqual(asked, {
      ok: false,
      error: "Calendar integration isn't available on this platform.",
    });
    const unknown = await attemptIn(page, "calendar_refresh_connection_calendars", {
      connectionId: "no-such-connection",
    });
    assert.deepEqual(unknown, {
      ok: false,
      error: "Something went wrong while syncing your calendar. Please try again.",
    });
  });

  test("a second pass changes nothing and emits no db:invalidated", async (t) => {
    if (!connectionId || scheduled().length === 0) return t.skip("nothing was synced");
    const before = scheduled();
    const during = await setSelected(PRIMARY, true);
    assert.deepEqual(
      during.filter((h) => h.event === "db:invalidated"),
      [],
      "an unchanged sync announces only the status",
    );
    assert.deepEqual(scheduled(), before);
  });

  test("a deleted event stays deleted on the next sync", async (t) => {
    if (!connectionId || scheduled().length === 0) return t.skip("nothing was synced");
    const doomed = scheduled().find((r) => r.calendarEventId === "doomed");
    await invokeIn(page, "db_delete_meeting", { id: doomed.id });
    await setSelected(PRIMARY, true);
    assert.ok(!eventIds(scheduled()).includes("doomed"));
  });

  test("the upcoming list filters by service", async (t) => {
    if (!connectionId || scheduled().length === 0) return t.skip("nothing was synced");
    await invokeIn(page, "settings_set", {
      partial: { calendar: { visibility: { conferencingSources: ["zoom"] } } },
    });
    const zoomOnly = await invokeIn(page, "db_fetch_upcoming_meetings", {});
    const titles = zoomOnly.map((m) => m.title);
    assert.ok(titles.includes("Team standup"), JSON.stringify(titles));
    assert.ok(!titles.includes("Weekly sync"), JSON.stringify(titles));
    await invokeIn(page, "settings_set", {
      partial: { calendar: { visibility: { conferencingSources: null } } },
    });
  });

  test("a calendar switched off loses its scheduled rows and gets them back when on", async (t) => {
    if (!connectionId || scheduled().length === 0) return t.skip("nothing was synced");
    const standup = scheduled().find((r) => r.calendarEventId === "standup");
    const off = await setSelected(TEAM, false);
    assert.deepEqual(off.slice(0, 2), [
      { event: "db:invalidated", payload: { domains: ["upcoming"] } },
      { event: "meeting:gone", payload: standup.id },
    ]);
    assert.ok(!eventIds(scheduled()).includes("standup"));

    await setSelected(TEAM, true);
    assert.ok(eventIds(scheduled()).includes("standup"));
  });

  test("disconnect keeps annotated meetings, deletes the rest and forgets the tokens", async (t) => {
    if (!connectionId) return t.skip("no connection");
    const rows = scheduled();
    const annotated = rows.find((r) => r.calendarEventId === "weekly_a");
    await invokeIn(page, "db_update_meeting_notes", { id: annotated.id, notes: "Bring the slides" });

    await invokeIn(page, "calendar_disconnect", { connectionId });
    assert.deepEqual(scheduled(), []);
    const kept = readLibrary(place, "SELECT state FROM meeting WHERE id = ?", [annotated.id]);
    assert.deepEqual(kept, [{ state: "ended" }]);
    assert.equal(secretStore("get", `vorma-oauth-google-${connectionId}`).secret, null);
    assert.deepEqual(await invokeIn(page, "calendar_list_connections", {}), []);
    connectionId = null;
  });
});
