// Channel locks through the real program: a recorded meeting's far side
// cannot be locked while nobody is on it; once a participant is pinned to it
// and it is locked, its lines are the participant's ('locked'), the program
// learns the voice from them, and unlocking hands the lines back to voice
// matching.
//
// The fixture speaker embedder hears the pitch of a tone as its "voice"
// (tests/fixtures/models_split.py). No command makes speakers yet, so the
// speaker row is written straight into the library.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import path from "node:path";
import { temporaryHome } from "./harness.mjs";
import {
  batchNaming,
  describeLine,
  insertSpeaker,
  joinScheduled,
  linesOf,
  missingSpeakerRig,
  nextLine,
  scheduledMeeting,
  startRecordingRig,
  stopRecording,
  voice,
  writeLibrary,
} from "./library_tools.mjs";
import { nextHeard, playVoices } from "./recording_tools.mjs";

// A 9 s tone with a small offset: one line with a word, long enough to learn from.
const VOICE = voice(500, 0.02, 9, 2);
const HEARD_EVENTS = [
  "engine:event",
  "audio:processed",
  "speaker:batch_assigned",
  "db:invalidated",
  "voice_reference:created",
];

const skip = missingSpeakerRig();

const invalidated = (domain) => (h) =>
  h.event === "db:invalidated" && h.payload.domains.includes(domain);

describe("channel locks on a recorded meeting", { skip, timeout: 300_000 }, () => {
  const place = temporaryHome("vorma-attribution-");
  const sink = process.env.VORMA_TEST_SYSTEM_SINK;
  const speakerId = randomUUID();
  const meetingId = randomUUID();
  let rig;
  let page;

  before(async () => {
    rig = await startRecordingRig(place, "attribution", HEARD_EVENTS, [
      insertSpeaker(speakerId, "Far Side", 5),
    ]);
    page = rig.page;
  });

  after(() => rig?.close());

  const setSystemLock = (locked) =>
    page.invoke("db_set_meeting_channel_locked", { meetingId, channel: "system", locked });

  test("locking the far side follows its roster, and unlocking hands it back", async (t) => {
    writeLibrary(place, scheduledMeeting(meetingId, "Unpinned call"));
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 0 } });
    await joinScheduled(page, meetingId);
    await playVoices(sink, path.join(place.home, "far.raw"), [VOICE]);
    const heardLine = await nextLine(page, meetingId);
    await stopRecording(page, meetingId);
    const line = (await linesOf(page, meetingId)).find((s) => s.id === heardLine.id);
    t.diagnostic(`recorded line: ${describeLine(line)}`);
    assert.equal(line.speakerId, null, "nobody is known on the far side yet");

    const refused = await page.attempt("db_set_meeting_channel_locked", {
      meetingId,
      channel: "system",
      locked: true,
    });
    assert.deepEqual(refused, {
      ok: false,
      error: "Cannot lock a channel with no participants.",
    });
    assert.equal((await page.invoke("db_fetch_meeting", { id: meetingId })).systemLocked, false);

    // Pinning the participant to the far side.
    let from = (await page.heard()).length;
    assert.equal(
      await page.invoke("db_set_meeting_participant_channel", {
        meetingId,
        speakerId,
        channel: "system",
      }),
      null,
    );
    const channels = await page.invoke("db_list_meeting_participant_channels", { meetingId });
    assert.deepEqual(
      channels.find((c) => c.speakerId === speakerId),
      { speakerId, channel: "system" },
    );
    await nextHeard(page, "participants invalidated", from, invalidated("participants"), 10_000);

    // Locking: the far side's line is the participant's.
    from = (await page.heard()).length;
    assert.equal(await setSystemLock(true), null);
    const locked = await nextHeard(page, "the locked batch", from, batchNaming(line.id), 10_000);
    const assignment = locked.payload.assignments.find((a) => a.segmentId === line.id);
    assert.equal(assignment?.speakerId, speakerId);
    assert.equal(assignment.assignmentKind, "locked");
    assert.equal(assignment.speakerColor, 5);
    assert.equal(assignment.manualAssignment, false);
    await nextHeard(page, "the chrome invalidated", from, invalidated("meetingChrome"), 10_000);
    assert.equal((await page.invoke("db_fetch_meeting", { id: meetingId })).systemLocked, true);
    const stored = (await linesOf(page, meetingId)).find((s) => s.id === line.id);
    assert.equal(stored.speakerId, speakerId);
    assert.equal(stored.assignmentKind, "locked");

    // A lock on a recording that is over teaches the voice from the locked lines.
    await nextHeard(
      page,
      "voice_reference:created from the locked lines",
      from,
      (h) => h.event === "voice_reference:created" && h.payload?.speakerId === speakerId,
      60_000,
    );

    // Unlocking: voice matching decides again, and the learnt voice is the participant's.
    from = (await page.heard()).length;
    assert.equal(await setSystemLock(false), null);
    const unlocked = await nextHeard(page, "the unlocked batch", from, batchNaming(line.id), 10_000);
    const matched = unlocked.payload.assignments.find((a) => a.segmentId === line.id);
    assert.equal(matched?.speakerId, speakerId, JSON.stringify(unlocked.payload));
    assert.equal(matched.assignmentKind, "matched");
    assert.equal((await page.invoke("db_fetch_meeting", { id: meetingId })).systemLocked, false);
    const after = (await linesOf(page, meetingId)).find((s) => s.id === line.id);
    assert.equal(after.assignmentKind, "matched", describeLine(after));

    // Locking or unlocking to the state it already has changes nothing.
    from = (await page.heard()).length;
    assert.equal(await setSystemLock(false), null);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(
      (await page.heard()).slice(from).filter((h) => h.event !== "engine:event"),
      [],
    );
  });
});
