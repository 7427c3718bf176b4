// Linking recordings to calendar events through the page's bridge: two
// ended recordings and two upcoming events of one selected calendar are
// written into the library before the program starts; then link, relink,
// move, unlink and undo run as the front end calls them, checked by their
// answers, the stored rows the program reads back and the `db:invalidated`
// and `meeting:gone` events the page hears.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { missingLibraryWriter, openListeningPage, writeLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const HEARD_EVENTS = ["db:invalidated", "meeting:gone"];
const LINK_DOMAINS = [
  "meetings",
  "imports",
  "upcoming",
  "meetingChrome",
  "participants",
  "tags",
  "actionPoints",
  "speakers",
];
const UNLINK_DOMAINS = ["meetings", "imports", "upcoming", "meetingChrome", "participants", "speakers"];
const NOTHING_TO_UNDO = "nothing to undo for this meeting";

// The calendar account is of a kind this build loads no provider for, so no
// sync of the program's own touches the rows written here.
const CONNECTION = "c0ffee00-0000-4000-8000-000000000001";
const CALENDAR = "team@example.com";
const FIRST = "aaaaaaaa-0000-4000-8000-000000000001"; // recording "Standup notes"
const SECOND = "aaaaaaaa-0000-4000-8000-000000000002"; // recording "Design review notes"
const PLANNING = "bbbbbbbb-0000-4000-8000-000000000001"; // scheduled "Planning", event ev-planning
const REVIEW = "bbbbbbbb-0000-4000-8000-000000000002"; // scheduled "Review", event ev-review

const keyOf = (eventId) => ({ eventId, source: "google", connectionId: CONNECTION, calendarId: CALENDAR });

function libraryRows(now) {
  // Events without a join link are hidden by default.
  const scheduled = (id, eventId, title, start, joinLink = "https://meet.google.com/abc-defg-hij") => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, calendarEventId, " +
      "calendarSource, calendarConnectionId, calendarId, meetingUrl, scheduledStartAt, " +
      "scheduledEndAt, scheduledTitle) " +
      "VALUES (?, ?, ?, ?, 'scheduled', 'calendar', ?, 'google', ?, ?, ?, ?, ?, ?)",
    [id, title, start, start + 1800, eventId, CONNECTION, CALENDAR, joinLink, start, start + 1800, title],
  ];
  const recording = (id, title, start) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
      "VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [id, title, start, start + 1200],
  ];
  // An ended recording holds its event only with something said in it.
  const line = (meetingId) => [
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
      "VALUES (?, ?, 'microphone', 'hello', 1, 2, ?)",
    [`${meetingId}-line`, meetingId, now],
  ];
  return [
    [
      "INSERT INTO calendar_connection (id, providerKind, accountId, accountLabel, status, " +
        "createdAt, updatedAt) VALUES (?, 'eventKit', 'local', 'Team', 'connected', ?, ?)",
      [CONNECTION, now, now],
    ],
    [
      "INSERT INTO calendar_source_state (connectionId, calendarId, calendarLabel, selected) " +
        "VALUES (?, ?, 'Team', 1)",
      [CONNECTION, CALENDAR],
    ],
    recording(FIRST, "Standup notes", now + 600),
    recording(SECOND, "Design review notes", now + 700),
    line(FIRST),
    line(SECOND),
    scheduled(PLANNING, "ev-planning", "Planning", now + 900),
    scheduled(REVIEW, "ev-review", "Review", now + 1200),
  ];
}

function prerequisite() {
  return missingPrerequisite() || missingLibraryWriter();
}

describe("calendar link", { skip: skipOrFail(prerequisite()), timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-calendar-link-");
  let browser;
  let program;
  let page;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place);
    // The events lie ahead, so that an unlinked event is upcoming again.
    writeLibrary(place, libraryRows(Math.floor(Date.now() / 1000)));
    program = await startProgram({ name: "calendar-link", place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  const meeting = (id) => page.invoke("db_fetch_meeting", { id });
  const pending = (meetingId) => page.invoke("calendar_has_pending_undo", { meetingId });
  const heardFrom = async (from) => (await page.heard()).slice(from);
  // The scheduled rows near the recordings, {event id: row id}, as the link picker offers them.
  const scheduledRows = async () => {
    const rows = {};
    for (const c of await page.invoke("db_fetch_link_candidates", { meetingId: SECOND }))
      if (c.eventKey === null) rows[(await meeting(c.id)).calendarEventId] = c.id;
    return rows;
  };
  const upcomingEvents = async () => Object.keys(await scheduledRows()).sort();
  // Waits for the invalidation a change sends and answers what was heard up to it.
  const settled = async (from, domains) =>
    waitFor(`db:invalidated ${domains.join(",")}`, async () => {
      const heard = await heardFrom(from);
      const at = heard.findIndex(
        (h) => h.event === "db:invalidated" && JSON.stringify(h.payload.domains) === JSON.stringify(domains),
      );
      return at < 0 ? null : heard.slice(0, at + 1);
    });

  test("link, relink, move, unlink and undo give their answers, rows and events", async () => {
    assert.deepEqual(await upcomingEvents(), ["ev-planning", "ev-review"]);

    // Link: the recording takes the event's scheduled row over.
    let from = (await page.heard()).length;
    assert.equal(
      await page.invoke("calendar_link_meeting", { meetingId: FIRST, scheduledMeetingId: PLANNING }),
      true,
    );
    let heard = await settled(from, LINK_DOMAINS);
    assert.equal(heard[0].event, "meeting:gone");
    assert.equal(heard[0].payload, PLANNING);
    let first = await meeting(FIRST);
    assert.equal(first.title, "Planning");
    assert.equal(first.calendarEventId, "ev-planning");
    assert.equal(await meeting(PLANNING), null);
    assert.equal(await pending(FIRST), true);

    // Relink onto the other event: the first one is upcoming again.
    from = (await page.heard()).length;
    assert.equal(
      await page.invoke("calendar_link_meeting", { meetingId: FIRST, scheduledMeetingId: REVIEW }),
      true,
    );
    heard = await settled(from, LINK_DOMAINS);
    assert.ok(heard.some((h) => h.event === "meeting:gone" && h.payload === REVIEW));
    first = await meeting(FIRST);
    assert.equal(first.title, "Review");
    assert.equal(first.calendarEventId, "ev-review");
    assert.deepEqual(await upcomingEvents(), ["ev-planning"]);

    // The other recording is offered the event the first one holds.
    const candidates = await page.invoke("db_fetch_link_candidates", { meetingId: SECOND });
    const held = candidates.find((c) => c.id === FIRST);
    assert.ok(held, `held candidate missing from ${JSON.stringify(candidates)}`);
    assert.deepEqual(Object.keys(held), ["id", "title", "startsAt", "holderStartedAt", "eventKey"]);
    assert.equal(held.title, "Review");
    assert.equal(held.holderStartedAt, first.startedAt);
    assert.deepEqual(held.eventKey, keyOf("ev-review"));
    const free = candidates.find((c) => c.eventKey === null);
    assert.ok(free, "the upcoming event is a free candidate");
    assert.equal(free.holderStartedAt, null);

    // A move with a key that lacks its event id fails before any work.
    const bad = await page.attempt("calendar_move_link", {
      meetingId: SECOND,
      holderId: FIRST,
      eventKey: { source: "google" },
    });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /eventKey/);
    assert.equal((await meeting(FIRST)).calendarEventId, "ev-review");

    // Move: the second recording takes the event; the undo passes to it.
    from = (await page.heard()).length;
    assert.equal(
      await page.invoke("calendar_move_link", { meetingId: SECOND, holderId: FIRST, eventKey: held.eventKey }),
      null,
    );
    await settled(from, LINK_DOMAINS);
    assert.equal((await meeting(SECOND)).calendarEventId, "ev-review");
    assert.equal((await meeting(FIRST)).calendarEventId, null);
    assert.equal(await pending(SECOND), true);
    assert.equal(await pending(FIRST), false);

    // Undo of the move: the event goes back to the first recording.
    from = (await page.heard()).length;
    assert.equal(await page.invoke("calendar_undo_link_change", { meetingId: SECOND }), null);
    await settled(from, LINK_DOMAINS);
    assert.equal((await meeting(FIRST)).calendarEventId, "ev-review");
    const second = await meeting(SECOND);
    assert.equal(second.calendarEventId, null);
    assert.equal(second.title, "Design review notes");
    assert.equal(await pending(SECOND), false);

    // Unlink from the front end: the event is upcoming again.
    from = (await page.heard()).length;
    assert.equal(await page.invoke("calendar_unlink_meeting", { meetingId: FIRST }), null);
    await settled(from, UNLINK_DOMAINS);
    assert.equal((await meeting(FIRST)).calendarEventId, null);
    assert.deepEqual(await upcomingEvents(), ["ev-planning", "ev-review"]);
    assert.equal(await pending(FIRST), true);
    const recreated = (await scheduledRows())["ev-review"];

    // Undo of the unlink consumes the re-created row again.
    from = (await page.heard()).length;
    assert.equal(await page.invoke("calendar_undo_link_change", { meetingId: FIRST }), null);
    heard = await settled(from, LINK_DOMAINS);
    assert.ok(heard.some((h) => h.event === "meeting:gone" && h.payload === recreated));
    first = await meeting(FIRST);
    assert.equal(first.calendarEventId, "ev-review");
    assert.equal(first.title, "Review");
    assert.deepEqual(await upcomingEvents(), ["ev-planning"]);
    assert.equal(await pending(FIRST), false);

    // A second undo has nothing left.
    const again = await page.attempt("calendar_undo_link_change", { meetingId: FIRST });
    assert.deepEqual(again, { ok: false, error: NOTHING_TO_UNDO });
    assert.deepEqual(page.errors, []);
  });

  test("undoing a switch keeps a title typed after it", async () => {
    // The first recording holds ev-review; it switches to the upcoming ev-planning.
    const planning = (await scheduledRows())["ev-planning"];
    let from = (await page.heard()).length;
    assert.equal(
      await page.invoke("calendar_link_meeting", { meetingId: FIRST, scheduledMeetingId: planning }),
      true,
    );
    await settled(from, LINK_DOMAINS);
    assert.equal((await meeting(FIRST)).title, "Planning");

    await page.invoke("db_update_meeting_title", { id: FIRST, title: "Planning, with the budget" });
    from = (await page.heard()).length;
    assert.equal(await page.invoke("calendar_undo_link_change", { meetingId: FIRST }), null);
    await settled(from, LINK_DOMAINS);
    const first = await meeting(FIRST);
    assert.equal(first.calendarEventId, "ev-review");
    assert.equal(first.title, "Planning, with the budget");
    assert.deepEqual(await upcomingEvents(), ["ev-planning"]);
    assert.deepEqual(page.errors, []);
  });

  test("undoing a first link puts the old title back unless one was typed after it", async () => {
    // The second recording holds no event; it links to the upcoming ev-planning each time.
    const cases = [
      { typed: null, after: "Design review notes" },
      { typed: "Planning, second pass", after: "Planning, second pass" },
    ];
    for (const c of cases) {
      const planning = (await scheduledRows())["ev-planning"];
      let from = (await page.heard()).length;
      assert.equal(
        await page.invoke("calendar_link_meeting", { meetingId: SECOND, scheduledMeetingId: planning }),
        true,
      );
      await settled(from, LINK_DOMAINS);
      assert.equal((await meeting(SECOND)).title, "Planning");
      if (c.typed) await page.invoke("db_update_meeting_title", { id: SECOND, title: c.typed });

      from = (await page.heard()).length;
      assert.equal(await page.invoke("calendar_undo_link_change", { meetingId: SECOND }), null);
      await settled(from, LINK_DOMAINS);
      const second = await meeting(SECOND);
      assert.equal(second.calendarEventId, null, JSON.stringify(c));
      assert.equal(second.title, c.after, JSON.stringify(c));
      assert.deepEqual(await upcomingEvents(), ["ev-planning"]);
    }
    assert.deepEqual(page.errors, []);
  });
});
