// The command surface of the running program refuses names and texts past
// their limits, blank action points and labels made only of invisible
// characters, a rename to a title that draws nothing, malformed e-mail
// addresses and web-hook methods other than PUT and POST: each refusal
// answers a sentence naming the field, and nothing is stored or announced. A
// longer title stored before (from a calendar) still reads back whole, and a
// meeting scheduled with an invisible title gets the default name.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter, readLibrary, writeLibrary } from "./library_tools.mjs";

const skip = missingProgram() || missingLibraryWriter();

describe("commands: names and texts past their limits", { skip, timeout: 120_000 }, () => {
  let place;
  let program;
  let channel;
  const meetingId = crypto.randomUUID();
  const storedTitle = "T".repeat(800);
  const snapshot = () =>
    ["meeting", "segment", "speaker", "speaker_email", "speaker_group", "tag", "action_point", "note"].map((table) =>
      readLibrary(place, `SELECT * FROM ${table} ORDER BY rowid`),
    );

  before(async () => {
    place = temporaryHome("vorma-refused-long-");
    program = await startProgram({ name: "refused-long-texts", place });
    // A page can speak as the main window only once the program has made it.
    await waitForWindow(program, "main");
    channel = await connectChannel(program, "main", ["db:invalidated", "speaker:created", "speaker:renamed"]);
    // Answered once the library is open and its schema current.
    await channel.invoke("db_fetch_imports");
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, 1746268200, 1746270000, 'ended', 'manual')",
        [meetingId, storedTitle],
      ],
      [
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES ('line', ?, 'microphone', 'hello', 0, 1, 1)",
        [meetingId],
      ],
      ["INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 1)", []],
    ]);
  });
  after(async () => {
    channel?.close();
    await program?.stop();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("each refusal names its field and changes nothing", async () => {
    const name = "n".repeat(501);
    const text = "x".repeat(500_001);
    const notes = text;
    const refusals = [
      ["db_update_meeting_title", { id: meetingId, title: name }, "Meeting title can have at most 500 characters."],
      ["db_update_meeting_title", { id: meetingId, title: "" }, "The title is empty."],
      ["db_update_meeting_title", { id: meetingId, title: "\u200b\u200b\u200d" }, "The title is empty."],
      ["db_update_meeting_notes", { id: meetingId, notes }, "Meeting notes can have at most 500,000 characters."],
      ["db_create_manual_meeting", { title: name, startedAt: 1746268200 }, "Meeting title can have at most 500 characters."],
      ["db_update_segment_text", { segmentId: "line", text }, "Line text can have at most 500,000 characters."],
      ["db_create_speaker", { label: name }, "Speaker label can have at most 500 characters."],
      ["db_create_speaker", { label: "\u200b\u200d" }, "Speaker label must not be empty"],
      ["db_rename_speaker", { speakerId: "ana", label: "\u2060" }, "Speaker label must not be empty"],
      ["db_update_speaker_notes", { speakerId: "ana", notes }, "Speaker notes can have at most 500,000 characters."],
      ["db_create_tag", { name }, "Tag name can have at most 500 characters."],
      ["db_create_speaker_group", { name, speakerId: null }, "Group name can have at most 500 characters."],
      ["db_create_action_point", { meetingId, description: " \u200b ", assigneeSpeakerId: null }, "Action point cannot be empty"],
      ["db_create_action_point", { meetingId, description: "a".repeat(5_001), assigneeSpeakerId: null }, "Action point can have at most 5,000 characters."],
      [
        "db_insert_note",
        { note: { id: crypto.randomUUID(), meetingId, segmentId: "line", text: notes, startTime: 0, createdAt: 1, updatedAt: 1 } },
        "Note can have at most 500,000 characters.",
      ],
      ["db_bind_speaker_email", { speakerId: "ana", email: "ana@", suggestedLabel: null, forceMove: true }, 'Email address needs text on both sides of one "@": ana@'],
      ["db_bind_speaker_email", { speakerId: "ana", email: "a@b@c", suggestedLabel: null, forceMove: false }, 'Email address needs text on both sides of one "@": a@b@c'],
    ];
    const before = snapshot();
    const mark = channel.mark();
    for (const [cmd, args, error] of refusals) {
      const answer = await channel.attempt(cmd, args);
      assert.deepEqual(answer, { ok: false, error }, `${cmd} ${JSON.stringify(args).slice(0, 120)}`);
    }
    assert.deepEqual(snapshot(), before);
    assert.deepEqual(channel.heard().slice(mark), []);

    // A method other than PUT or POST is refused before anything is sent.
    const hook = await channel.invoke("webhook_test", {
      url: "http://127.0.0.1:9/hook",
      method: "DELETE",
      authHeader: null,
      headers: [],
      body: "{}",
      contentType: "application/json",
      tlsVerification: true,
    });
    assert.deepEqual(hook, { success: false, statusCode: null, attempts: 0, error: 'Web-hook method must be PUT or POST, not "DELETE"' });

    // The stored title longer than a rename may set still reads back whole.
    const meeting = await channel.invoke("db_fetch_meeting", { id: meetingId });
    assert.equal(meeting.title, storedTitle);
    // Values at the limits go through.
    await channel.invoke("db_update_meeting_title", { id: meetingId, title: "n".repeat(500) });
    const tag = await channel.invoke("db_create_tag", { name: "t".repeat(500) });
    assert.equal(tag.name.length, 500);
  });

  // The schedule dialog sends "" for a title left empty, meaning the default name.
  test("a scheduled meeting whose title draws nothing gets the default name, as an empty one does", async () => {
    for (const title of ["", "\u200b\u200b\u200d"]) {
      const made = await channel.invoke("db_create_manual_meeting", { title, startedAt: 4102444800 });
      assert.equal(made.title, "New recording", JSON.stringify(title));
      const [row] = readLibrary(place, "SELECT title, humanTitle FROM meeting WHERE id = ?", [made.id]);
      assert.deepEqual(row, { title: "New recording", humanTitle: null }, JSON.stringify(title));
    }
  });
});
