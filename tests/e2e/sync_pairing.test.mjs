// Two computers, A and B, each the program in a home, data folder and
// Secret Service of its own, syncing through one local sync server: pairing
// over their command channels, a meeting written into A's library reaching
// B, an edit on A following it, B taken out of the group by A, and leaving
// while the server is unreachable.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { missingPrerequisite } from "./harness.mjs";
import { missingLibraryWriter, readLibrary, writeLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import {
  missingSyncRig,
  pairComputers,
  pairingWhen,
  startComputer,
  startSyncServer,
  statusWhen,
} from "./sync_tools.mjs";

const skip = missingPrerequisite() || missingLibraryWriter() || missingSyncRig();

// A tick waits 5, 10 or 60 s; an item crosses on A's next tick, then B's.
const CROSSING_MS = 150_000;

const A_NAME = "Desk A";
const B_NAME = "Laptop B";
const MEETING = randomUUID();
const LINES = ["We agreed the budget for the quarter", "The roadmap ships on Friday"];

function seededMeetingRows() {
  const ended = Date.now() / 1000 - 600;
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
        "VALUES (?, 'Quarter planning', ?, ?, 'ended', 'manual')",
      [MEETING, ended - 120, ended],
    ],
    ...LINES.map((text, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [randomUUID(), MEETING, text, i * 10, i * 10 + 8, ended],
    ]),
  ];
}

describe("two computers syncing", { skip, timeout: 600_000 }, () => {
  let server;
  let a;
  let b;

  before(async () => {
    server = await startSyncServer();
    a = await startComputer("sync-a", server);
    // A's library gets its meeting while A is stopped, after its first start made it.
    await a.stopProgram();
    writeLibrary(a.place, seededMeetingRows());
    await a.startProgram();
    b = await startComputer("sync-b", server);
  });

  after(async () => {
    await a?.close().catch(() => {});
    await b?.close().catch(() => {});
    await server?.stop();
  });

  test("A turns sync on and B joins it with the label and code typed loosely", async () => {
    assert.equal(await a.channel.invoke("sync_turn_on", { deviceName: A_NAME }), "started");
    const { offer, founderWaiting, joinerWaiting } = await pairComputers(a, b, B_NAME);
    assert.match(offer.label, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
    assert.match(offer.code, /^\d{3}-\d{3}$/);
    console.log(JSON.stringify({ offer, founderWaiting, joinerWaiting }, null, 1));
  });
});
