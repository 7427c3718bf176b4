// A folder action's re-export over an earlier export, with the program
// SIGKILLed as soon as it starts writing there: the earlier document and its
// audio copy are whole afterwards (each is the old file or the complete new
// one, never cut short), the killed write leaves at most hidden temporary
// files, and the next start of the program clears them. A second name of
// each earlier file (a hard link) keeps the old bytes, so the files were
// replaced, never truncated and rewritten in place.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";

const skip = missingProgram() || missingLibraryWriter();

// Enough transcript for a document of several megabytes, made by SQLite itself.
const LINES = 20_000;
const seedTranscript = (meetingId, prefix) => [
  "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) " +
    "SELECT ? || '-' || i, ?, 'microphone', ? || ' line ' || i || ' ' || lower(hex(zeroblob(200))), i, i + 0.5, 1 FROM n",
  [LINES - 1, `${prefix}-${meetingId}`, meetingId, prefix],
];
const HIDDEN_TEMPORARY = /^\.vorma-\d+-\d+\.tmp$/;

describe("export: a killed re-export keeps the earlier export whole", { skip, timeout: 240_000 }, () => {
  let place;
  let program;
  let channel;
  const meetingId = crypto.randomUUID();
  const actionId = crypto.randomUUID();

  const start = async (name) => {
    program = await startProgram({ name, place });
    // A page can speak as the main window only once the program has made it.
    await waitForWindow(program, "main");
    channel = await connectChannel(program, "main");
  };
  const runAction = () => channel.invoke("export_run_action", { meetingId, actionId });

  before(async () => {
    place = temporaryHome("vorma-export-kill-");
    await start("export-kill");
  });
  after(async () => {
    channel?.close();
    await program?.stop().catch(() => {});
    if (place && !process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the earlier export survives a kill mid-write and the leftovers go at the next start", async () => {
    const folder = path.join(place.home, "Exports");
    fs.mkdirSync(folder);
    const audioDir = path.join(place.dirs.XDG_DATA_HOME, "vorma", "audio", meetingId);
    fs.mkdirSync(audioDir, { recursive: true });
    fs.writeFileSync(path.join(audioDir, "segments.json"), JSON.stringify([{ file: "audio_0.mp3", meetingTimeOffset: 0 }]));
    const oldAudio = crypto.randomBytes(2_400_000);
    fs.writeFileSync(path.join(audioDir, "audio_0.mp3"), oldAudio);
    // Answered once the library is open and its schema current.
    await channel.invoke("db_fetch_imports");
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, 'Quarterly review', 1746268200, 1746278200, 'ended', 'manual')",
        [meetingId],
      ],
      seedTranscript(meetingId, "first"),
    ]);
    await channel.invoke("settings_set", {
      partial: {
        postMeetingActions: [
          {
            id: actionId,
            name: "Markdown file",
            enabled: false,
            destination: {
              kind: "folder",
              directory: folder,
              subfolderTemplate: null,
              filenameTemplate: null,
              audio: true,
              screenshots: false,
              renameOnTitleChange: false,
            },
            payload: { format: "document", templateId: null },
          },
        ],
      },
    });

    await runAction();
    const exported = fs.readdirSync(folder).sort();
    assert.equal(exported.length, 2, JSON.stringify(exported));
    const documentName = exported.find((name) => name.endsWith(".md"));
    const audioName = exported.find((name) => name.endsWith("_0.mp3"));
    assert.ok(documentName && audioName, JSON.stringify(exported));
    const document = path.join(folder, documentName);
    const audio = path.join(folder, audioName);
    const oldDocument = fs.readFileSync(document);
    assert.ok(oldDocument.length > 4_000_000, `the document has ${oldDocument.length} bytes`);
    assert.ok(fs.readFileSync(audio).equals(oldAudio), "the first audio copy differs from its source");
    fs.linkSync(document, path.join(place.home, "held.md"));
    fs.linkSync(audio, path.join(place.home, "held.mp3"));

    // The next export differs in both files.
    writeLibrary(place, [["DELETE FROM segment WHERE meetingId = ?", [meetingId]], seedTranscript(meetingId, "second")]);
    const newAudio = crypto.randomBytes(2_400_000);
    fs.writeFileSync(path.join(audioDir, "audio_0.mp3"), newAudio);

    // Killed at the first sign of writing in the export folder.
    const killedPid = program.child.pid;
    const watcher = fs.watch(folder, () => program.child.kill("SIGKILL"));
    // Its answer may never come: the socket goes with the program.
    runAction().catch(() => {});
    const ended = await program.exited;
    watcher.close();
    assert.equal(ended.signal, "SIGKILL");
    channel.close();
    await program.stop();

    const afterKill = fs.readdirSync(folder);
    const leftovers = afterKill.filter((name) => name !== documentName && name !== audioName);
    assert.ok(afterKill.includes(documentName) && afterKill.includes(audioName), JSON.stringify(afterKill));
    assert.ok(leftovers.every((name) => HIDDEN_TEMPORARY.test(name)), JSON.stringify(leftovers));
    const documentAtKill = fs.readFileSync(document);
    const audioAtKill = fs.readFileSync(audio);
    // What a write of the killed program left behind, whatever the moment of the kill.
    fs.writeFileSync(path.join(folder, `.vorma-${killedPid}-99.tmp`), documentAtKill.subarray(0, 1000));
    // A name of the same look that no writer of ours makes stays.
    fs.writeFileSync(path.join(folder, `.vorma-${killedPid}-99.tmp.keep`), "the user's");
    // A temporary is taken for abandoned only once it has lain untouched for
    // ten minutes (a fresh one may be another computer's write in a shared
    // folder): the kill is made to lie that far back.
    const longAgo = new Date(Date.now() - 11 * 60_000);
    for (const name of fs.readdirSync(folder))
      if (HIDDEN_TEMPORARY.test(name)) fs.utimesSync(path.join(folder, name), longAgo, longAgo);

    await start("export-kill-restart");
    const expected = [audioName, documentName, `.vorma-${killedPid}-99.tmp.keep`].sort();
    for (const deadline = Date.now() + 20_000; ; ) {
      const now = fs.readdirSync(folder).sort();
      if (JSON.stringify(now) === JSON.stringify(expected)) break;
      assert.ok(Date.now() < deadline, `the start-up left ${JSON.stringify(now)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await runAction();
    const newDocument = fs.readFileSync(document);
    assert.ok(!newDocument.equals(oldDocument), "the second export wrote the first one's document");
    assert.ok(documentAtKill.equals(oldDocument) || documentAtKill.equals(newDocument), `the document was cut to ${documentAtKill.length} bytes`);
    assert.ok(audioAtKill.equals(oldAudio) || audioAtKill.equals(newAudio), `the audio copy was cut to ${audioAtKill.length} bytes`);
    assert.ok(fs.readFileSync(audio).equals(newAudio), "the audio copy is not the new recording");
    // The earlier files were replaced, not rewritten: their second names keep the old bytes.
    assert.ok(fs.readFileSync(path.join(place.home, "held.md")).equals(oldDocument), "the earlier document was rewritten in place");
    assert.ok(fs.readFileSync(path.join(place.home, "held.mp3")).equals(oldAudio), "the earlier audio copy was rewritten in place");
    assert.deepEqual(fs.readdirSync(folder).sort(), expected);
  });
});
