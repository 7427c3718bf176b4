// The command surface of the running program refuses a blank speaker name
// (with the rename's text) and meeting times that cannot be shown as a date,
// and stores nothing for them; the same calls with sound values go through.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter, readLibrary, writeLibrary } from "./library_tools.mjs";

const skip = missingProgram() || missingLibraryWriter();

describe("commands: blank speaker names and impossible meeting times", { skip, timeout: 120_000 }, () => {
  let place;
  let program;
  let channel;
  const importId = crypto.randomUUID();
  const count = (table) => readLibrary(place, `SELECT count(*) AS n FROM ${table}`)[0].n;

  before(async () => {
    place = temporaryHome("vorma-refused-input-");
    program = await startProgram({ name: "refused-names-and-times", place });
    // A page can speak as the main window only once the program has made it.
    await waitForWindow(program, "main");
    channel = await connectChannel(program, "main");
    // Answered once the library is open and its schema current.
    await channel.invoke("db_fetch_imports");
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, contentKind) VALUES (?, 'Imported', 1000, 1600, 'ended', 'imported', 'import')",
        [importId],
      ],
    ]);
  });
  after(async () => {
    channel?.close();
    await program?.stop();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("each refusal answers its text and stores nothing", async () => {
    const speakers = count("speaker");
    const meetings = count("meeting");
    const refusals = [
      ["db_create_speaker", { label: "" }, "Speaker label must not be empty"],
      ["db_create_speaker", { label: " \t " }, "Speaker label must not be empty"],
      ["db_create_speaker_and_identify_clip", { label: "", segmentId: "none", reviewed: false }, "Speaker label must not be empty"],
      ["db_create_speaker_and_identify_clip", { label: "  ", segmentId: "none", reviewed: true }, "Speaker label must not be empty"],
      ["db_create_manual_meeting", { title: "Far", startedAt: 1e308 }, "Start time is out of range."],
      ["db_create_manual_meeting", { title: "Early", startedAt: -86400 }, "Start time is out of range."],
      ["db_create_manual_meeting", { title: "Back", startedAt: 1746268200, durationMinutes: -30 }, "Duration cannot be negative."],
      ["db_create_manual_meeting", { title: "Long", startedAt: 1746268200, durationMinutes: 1e300 }, "Duration is out of range."],
      ["db_promote_import_to_meeting", { id: importId, startedAt: 1e308 }, "Start time is out of range."],
    ];
    for (const [cmd, args, error] of refusals) {
      const answer = await channel.attempt(cmd, args);
      assert.deepEqual(answer, { ok: false, error }, `${cmd} ${JSON.stringify(args)}`);
    }
    assert.equal(count("speaker"), speakers);
    assert.equal(count("meeting"), meetings);
    assert.deepEqual(readLibrary(place, "SELECT contentKind, startedAt FROM meeting WHERE id = ?", [importId]), [
      { contentKind: "import", startedAt: 1000 },
    ]);

    const made = await channel.invoke("db_create_speaker", { label: "Ana" });
    assert.equal(made.label, "Ana");
    const planned = await channel.invoke("db_create_manual_meeting", { title: "Plan", startedAt: 1746268200, durationMinutes: 30 });
    assert.equal(planned.endedAt, 1746268200 + 1800);
    await channel.invoke("db_promote_import_to_meeting", { id: importId, startedAt: 1746268200 });
    assert.deepEqual(readLibrary(place, "SELECT contentKind, startedAt FROM meeting WHERE id = ?", [importId]), [
      { contentKind: "meeting", startedAt: 1746268200 },
    ]);
  });
});
