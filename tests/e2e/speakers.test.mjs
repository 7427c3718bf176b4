// Speaker identification through the real program: a meeting whose far side
// is locked to one known participant teaches the program that participant's
// voice after the stop (a voice reference and its audio shard), and the next
// meeting with that participant recognises the voice live on an unlocked
// channel while another voice stays unassigned.
//
// The fixture speaker embedder hears the pitch of a tone as its "voice"
// (tests/fixtures/models_split.py), so two pitches are two people. The
// commands that add speakers and participants are not in the program yet,
// so the library rows are written straight into its SQLite file.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { temporaryHome } from "./harness.mjs";
import {
  describeLine,
  insertSpeaker,
  joinScheduled,
  linesOf,
  lineLength,
  missingSpeakerRig,
  nextLine,
  scheduledMeeting,
  startRecordingRig,
  stopRecording,
  voice,
  writeLibrary,
} from "./library_tools.mjs";
import { nextHeard, playVoices, waitFor } from "./recording_tools.mjs";

// The two voices: tones on the embedder's 100 Hz bins, far apart.
const KNOWN_HZ = 500;
const OTHER_HZ = 2000;
// A tone whose every 10 ms frame averages to zero gives the fixture
// recogniser nothing to spell, and a line without text is not stored: a
// small offset makes each voice say one word (its code, models_tdt.py) while
// adding almost nothing to the embedder's spectrum.
const KNOWN_OFFSET = 0.02;
const OTHER_OFFSET = 0.03;
// One continuous tone is one line: the voice gate closes it 1.04 s after the
// tone ends. Automatic enrolment takes only lines of 7 s or more whose
// embedding window (the embedder's whole 1 s windows) spans 7 s or more.
const TONE_SECONDS = 9;
const ENROL_SECONDS = 7;
const HEARD_EVENTS = [
  "engine:event",
  "audio:processed",
  "voice_reference:created",
  "voice_reference:enrol_declined",
];

const skip = missingSpeakerRig();

function modeOf(file) {
  return fs.statSync(file).mode & 0o777;
}

describe("speaker identification across two recordings", { skip, timeout: 420_000 }, () => {
  const place = temporaryHome("vorma-speakers-");
  const dataDir = path.join(place.dirs.XDG_DATA_HOME, "vorma");
  const voicerefs = path.join(dataDir, "voicerefs");
  const sink = process.env.VORMA_TEST_SYSTEM_SINK;
  const speakerId = randomUUID();
  let rig;
  let page;
  // Set once the first recording taught the program the known voice.
  let learnt = false;

  before(async () => {
    rig = await startRecordingRig(place, "speakers", HEARD_EVENTS, [
      insertSpeaker(speakerId, "Far Side", 3),
    ]);
    page = rig.page;
  });

  after(() => rig?.close());

  test("a system channel locked to one participant teaches that participant's voice", async (t) => {
    const meetingId = randomUUID();
    writeLibrary(place, scheduledMeeting(meetingId, "Locked call", speakerId, "system"));
    // The recording locks the far side at go-live when its roster holds one person.
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 1 } });
    await joinScheduled(page, meetingId);
    const live = await page.invoke("db_fetch_meeting", { id: meetingId });
    assert.equal(live.state, "recording");
    assert.equal(live.systemLocked, true, "the system channel was not locked at go-live");

    await playVoices(sink, path.join(place.home, "known.raw"), [
      voice(KNOWN_HZ, KNOWN_OFFSET, TONE_SECONDS, 2),
    ]);
    const line = await nextLine(page, meetingId);
    t.diagnostic(`locked line: ${describeLine(line)}`);
    assert.ok(
      lineLength(line) >= ENROL_SECONDS && line.embeddingWindowLenSec >= ENROL_SECONDS,
      `the tone made a line too short to learn from: ${describeLine(line)}`,
    );
    assert.equal(line.speakerId, speakerId, `the locked line: ${describeLine(line)}`);

    const from = await stopRecording(page, meetingId);
    // The session's audio is kept for the references: one shard, private.
    const shard = path.join(voicerefs, `${meetingId}.0.mixed.data`);
    await waitFor(`the shard ${path.basename(shard)}`, () => fs.existsSync(shard), 10_000);
    assert.equal(modeOf(voicerefs).toString(8), "700", "the voicerefs folder's mode");
    assert.equal(modeOf(shard).toString(8), "600", "the shard's mode");
    assert.ok(fs.statSync(shard).size > 8, "the shard holds no audio");

    const created = await nextHeard(
      page,
      "voice_reference:created for the locked participant",
      from,
      (h) => h.event === "voice_reference:created" && h.payload?.speakerId === speakerId,
      30_000,
    ).catch(async (error) => {
      const declined = (await page.heard())
        .slice(from)
        .filter((h) => h.event === "voice_reference:enrol_declined");
      throw new Error(`${error.message}; declined: ${JSON.stringify(declined)}`);
    });
    assert.equal(created.payload.meetingId, meetingId);
    learnt = true;
  });

  test("the next meeting recognises the voice live and leaves another unassigned", async (t) => {
    if (!learnt) {
      t.skip("the first recording taught no voice");
      return;
    }
    const meetingId = randomUUID();
    writeLibrary(place, scheduledMeeting(meetingId, "Open call", speakerId, null));
    await page.invoke("settings_set", { partial: { autoLockSystemMaxParticipants: 0 } });
    assert.ok(await joinScheduled(page, meetingId), "the program can no longer record");
    const live = await page.invoke("db_fetch_meeting", { id: meetingId });
    assert.equal(live.systemLocked, false, "the system channel was locked");

    await playVoices(sink, path.join(place.home, "known-2.raw"), [
      voice(KNOWN_HZ, KNOWN_OFFSET, TONE_SECONDS, 2),
    ]);
    const known = await nextLine(page, meetingId);
    t.diagnostic(`known voice: ${describeLine(known)}`);
    assert.equal(known.speakerId, speakerId, `the known voice's line: ${describeLine(known)}`);

    await playVoices(sink, path.join(place.home, "other.raw"), [
      voice(OTHER_HZ, OTHER_OFFSET, TONE_SECONDS, 2),
    ]);
    const other = await nextLine(page, meetingId, new Set([known.id]));
    t.diagnostic(`other voice: ${describeLine(other)}`);
    assert.equal(other.speakerId, null, `the other voice's line: ${describeLine(other)}`);

    // Post-stop work keeps both decisions.
    await stopRecording(page, meetingId);
    const stored = new Map((await linesOf(page, meetingId)).map((s) => [s.id, s]));
    assert.equal(stored.get(known.id)?.speakerId, speakerId, "the known line lost its speaker");
    assert.equal(stored.get(other.id)?.speakerId, null, "the other line gained a speaker");
  });
});
