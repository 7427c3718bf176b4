// Computers, each the program in a home, data folder and Secret Service of
// its own, syncing through one local sync server: pairing over their command
// channels, meetings written into A's library reaching B, edits following
// them (one made on both, one to a meeting B deleted), B taken out of the
// group by A, leaving while the server is unreachable, a roster fork that
// stops sync until A starts again, and pairing from A's Sync tab in chromium.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingLibraryWriter, readLibrary, writeLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";
import {
  missingSyncRig,
  pairComputers,
  pairingWhen,
  startComputer,
  startKeyring,
  startSyncServer,
  statusWhen,
} from "./sync_tools.mjs";

const skip = missingPrerequisite() || missingLibraryWriter() || missingSyncRig();

// A tick waits 5, 10 or 60 s; an item crosses on A's next tick, then B's.
const CROSSING_MS = 150_000;

const A_NAME = "Desk A";
const B_NAME = "Laptop B";
const FORK_TEXT =
  "Sync stopped because your computers disagree about which ones belong. Start again from this computer to fix it.";
const MEETING = randomUUID();
const LINES = [
  { id: randomUUID(), text: "We agreed the budget for the quarter" },
  { id: randomUUID(), text: "The roadmap ships on Friday" },
];
// A second meeting, which B deletes.
const SECOND = randomUUID();

// Ended three hours ago: a meeting is sent once it has settled, two hours after its end.
function seededMeetingRows() {
  const ended = Date.now() / 1000 - 3 * 3600;
  const meeting = (id, title) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
      "VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [id, title, ended - 120, ended],
  ];
  return [
    meeting(MEETING, "Quarter planning"),
    meeting(SECOND, "Vendor call"),
    ...LINES.map(({ id, text }, i) => [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
      [id, MEETING, text, i * 10, i * 10 + 8, ended],
    ]),
  ];
}

const titleOn = async (computer, id) => (await computer.channel.invoke("db_fetch_meeting", { id }))?.title;
const linesOn = (computer, id) =>
  readLibrary(computer.place, "SELECT text FROM segment WHERE meetingId = ? ORDER BY startTime", [id]).map(
    (l) => l.text,
  );
/** Waits until meeting `id` on each of `computers` has `title`. */
function titleReaches(computers, id, title) {
  return Promise.all(
    computers.map((computer) =>
      waitFor(`"${title}" on ${computer.name}`, async () => (await titleOn(computer, id)) === title, CROSSING_MS),
    ),
  );
}

/** Writes the seeded meeting into `computer`'s library while its program is stopped. */
async function writeLibraryWhileStopped(computer) {
  await computer.stopProgram();
  writeLibrary(computer.place, seededMeetingRows());
  await computer.startProgram();
}

describe("two computers syncing", { skip, timeout: 600_000 }, () => {
  let server;
  let a;
  let b;

  before(async () => {
    server = await startSyncServer();
    a = await startComputer("sync-a", server);
    // A's library gets its meeting while A is stopped, after its first start made it.
    await writeLibraryWhileStopped(a);
    b = await startComputer("sync-b", server);
  });

  after(async () => {
    await a?.close().catch(() => {});
    await b?.close().catch(() => {});
    await server?.stop();
  });

  test("A turns sync on and B joins it with the label and code typed loosely", async () => {
    assert.equal(await a.channel.invoke("sync_turn_on", { deviceName: A_NAME }), "started");
    const aFrom = a.channel.mark();
    const bFrom = b.channel.mark();
    const { offer, founderWaiting, joinerWaiting } = await pairComputers(a, b, B_NAME);
    assert.match(offer.label, /^[A-Z0-9]{4}-[A-Z0-9]{4}$/);
    assert.match(offer.code, /^\d{3}-\d{3}$/);

    // Both views show the one fingerprint, through sync_status and the status event.
    const fingerprint = founderWaiting.pairing.fingerprint;
    assert.match(fingerprint, /^\S+$/);
    assert.deepEqual(founderWaiting.pairing, { phase: "awaitingConfirm", fingerprint, other: B_NAME });
    assert.deepEqual(joinerWaiting.pairing, { phase: "awaitingConfirm", fingerprint, other: A_NAME });
    const awaiting = (view) => view.pairing?.phase === "awaitingConfirm";
    assert.equal((await a.channel.next("sync:status", awaiting, aFrom)).pairing.fingerprint, fingerprint);
    assert.equal((await b.channel.next("sync:status", awaiting, bFrom)).pairing.fingerprint, fingerprint);

    // Only the computer that offered confirms.
    const onB = await b.channel.attempt("sync_confirm_pairing");
    assert.deepEqual(onB, { ok: false, error: "There's nothing to confirm." });
    assert.equal((await b.channel.invoke("sync_status")).pairing.phase, "awaitingConfirm");
    assert.deepEqual(await a.channel.attempt("sync_confirm_pairing"), { ok: true, value: null });

    const twoDevices = (status) => status.pairing.phase === "done" && status.devices.length === 2;
    for (const [computer, own, other] of [
      [a, A_NAME, B_NAME],
      [b, B_NAME, A_NAME],
    ]) {
      const done = await statusWhen(computer, "done with two devices", twoDevices);
      const names = done.devices.map((d) => [d.name, d.isThisDevice]).sort();
      assert.deepEqual(names, [[own, true], [other, false]].sort());
      assert.equal(done.deviceName, own);
    }
  });

  test("A's phone invitation travels only in the offer's answer, never in the status", async () => {
    const from = a.channel.mark();
    const offer = await a.channel.invoke("sync_start_phone_pairing");
    const secret = JSON.parse(offer.payload).secret;
    assert.match(secret, /^[0-9a-f]{64}$/);
    assert.match(offer.qrSvg, /^<svg/);

    const showing = (view) => view.pairing?.phase === "showingQr";
    const heard = await a.channel.next("sync:status", showing, from);
    const asked = await a.channel.invoke("sync_status");
    for (const view of [heard, asked]) {
      assert.deepEqual(Object.keys(view.pairing).sort(), ["expiresAt", "phase"]);
      assert.doesNotMatch(JSON.stringify(view), new RegExp(secret));
    }

    await a.channel.invoke("sync_cancel_pairing");
    await statusWhen(a, "the invitation withdrawn", (status) => status.pairing.phase !== "showingQr");
  });

  test("A's meetings reach B with A as their origin, and a title and a line edited on A follow", async () => {
    const chrome = await waitFor(
      "the meeting on B, synced from A",
      async () => {
        const answer = await b.channel.attempt("db_get_meeting_chrome", { meetingId: MEETING });
        return answer.ok && answer.value?.syncedFrom === A_NAME ? answer.value : null;
      },
      CROSSING_MS,
    );
    assert.equal(chrome.syncedFrom, A_NAME);
    assert.equal(await titleOn(b, MEETING), "Quarter planning");
    assert.deepEqual(linesOn(b, MEETING), LINES.map((l) => l.text));
    await titleReaches([b], SECOND, "Vendor call");
    // On A, its own meeting names no origin.
    assert.equal((await a.channel.invoke("db_get_meeting_chrome", { meetingId: MEETING })).syncedFrom, null);

    await a.channel.invoke("db_update_meeting_title", { id: MEETING, title: "Quarter planning, revised" });
    await a.channel.invoke("db_update_segment_text", { segmentId: LINES[1].id, text: "The roadmap ships on Monday" });
    await titleReaches([b], MEETING, "Quarter planning, revised");
    await waitFor("the edited line on B", () => linesOn(b, MEETING)[1] === "The roadmap ships on Monday", CROSSING_MS);
    assert.deepEqual(linesOn(b, MEETING), [LINES[0].text, "The roadmap ships on Monday"]);
  });

  test("a title edited on both ends as the one gathered later, on both", async () => {
    await a.stopProgram();
    await b.channel.invoke("db_update_meeting_title", { id: MEETING, title: "Planning (B)" });
    // B's tick gathers its edit and sends it while A is away.
    await waitFor(
      "B's edit sent",
      () =>
        readLibrary(b.place, "SELECT (SELECT COUNT(*) FROM sync_dirty) + (SELECT COUNT(*) FROM sync_outbox) AS n")[0]
          .n === 0,
      CROSSING_MS,
    );
    // A's own edit, made later, is gathered by A's first tick after it starts.
    writeLibrary(a.place, [["UPDATE meeting SET title = 'Planning (A)' WHERE id = ?", [MEETING]]]);
    await a.startProgram();
    await titleReaches([a, b], MEETING, "Planning (A)");
  });

  test("a meeting deleted on B stays deleted while A edits it, and stays on A", async () => {
    await b.channel.invoke("db_delete_meeting", { id: SECOND });
    assert.equal(await titleOn(b, SECOND), undefined);
    await a.channel.invoke("db_update_meeting_title", { id: SECOND, title: "Vendor call, moved" });
    // The other meeting's edit, gathered in the same tick, marks when B has heard A's change.
    await a.channel.invoke("db_update_meeting_title", { id: MEETING, title: "Planning, final" });
    await titleReaches([b], MEETING, "Planning, final");
    assert.equal(await titleOn(b, SECOND), undefined);
    assert.equal(await titleOn(a, SECOND), "Vendor call, moved");
  });

  test("A removes B: the server refuses B, which forgets its group and says why", async () => {
    const onA = await a.channel.invoke("sync_status");
    const bId = onA.devices.find((d) => !d.isThisDevice)?.id;
    assert.ok(bId, "A lists B");
    assert.deepEqual(await a.channel.attempt("sync_remove_device", { id: bId }), { ok: true, value: null });
    const alone = await a.channel.invoke("sync_status");
    assert.deepEqual(alone.devices.map((d) => d.name), [A_NAME]);

    const removed = "You removed this computer from sync.";
    const off = await statusWhen(b, "off, removed", (s) => s.state === "off" && s.problem === removed, CROSSING_MS);
    assert.deepEqual(off.devices, []);
    assert.deepEqual(off.problems, [removed]);
    // The server answered "revoked"; the group, its roster and the profiles are gone from B.
    const kept = readLibrary(b.place, "SELECT k, v FROM sync_state ORDER BY k");
    assert.deepEqual(kept.find((r) => r.k === "group_gone")?.v, "revoked");
    const groupKeys = kept.filter((r) => ["group", "roster"].includes(r.k) || r.k.startsWith("profile:"));
    assert.deepEqual(groupKeys, []);
    // What B received stays in its library.
    assert.equal(await titleOn(b, MEETING), "Planning, final");
  });

  test("leaving while the server is unreachable says so and keeps A in its group", async () => {
    const before = await a.channel.invoke("sync_status");
    await server.stop();
    const left = await a.channel.attempt("sync_leave");
    assert.deepEqual(left, { ok: false, error: "Couldn't reach the sync server. Try again." });
    const after = await a.channel.invoke("sync_status");
    assert.notEqual(after.state, "off");
    assert.deepEqual(after.devices, before.devices);
    const group = readLibrary(a.place, "SELECT v FROM sync_state WHERE k = 'group'");
    assert.equal(group.length, 1);
  });
});

// The server answers A's removal of B as accepted but keeps it out of the
// roster; B then adds C at that same epoch, so the server's chain and A's
// part ways at a record both validly signed.
describe("a forked roster", { skip, timeout: 300_000 }, () => {
  let server;
  let a;
  let b;
  let c;

  before(async () => {
    server = await startSyncServer();
    a = await startComputer("fork-a", server);
    await writeLibraryWhileStopped(a);
    b = await startComputer("fork-b", server);
    c = await startComputer("fork-c", server);
  });

  after(async () => {
    for (const computer of [a, b, c]) await computer?.close().catch(() => {});
    await server?.stop();
  });

  test("stops sync on A with the fork sentence, and starting again founds a new group", async () => {
    assert.equal(await a.channel.invoke("sync_turn_on", { deviceName: A_NAME }), "started");
    await pairComputers(a, b, B_NAME);
    await a.channel.invoke("sync_confirm_pairing");
    const paired = (s) => s.pairing.phase === "done" && s.devices.length === 2;
    const before = await statusWhen(a, "done with two devices", paired);
    await statusWhen(b, "done with two devices", paired);
    const groupOf = (computer) => readLibrary(computer.place, "SELECT v FROM sync_state WHERE k = 'group'")[0]?.v;
    const firstGroup = groupOf(a);

    assert.equal(await server.control("set-aside-next-roster-append"), "ok");
    const bId = before.devices.find((d) => !d.isThisDevice).id;
    await a.channel.invoke("sync_remove_device", { id: bId });
    await pairComputers(b, c, "Tower C");
    await b.channel.invoke("sync_confirm_pairing");
    await statusWhen(b, "done with three devices", (s) => s.pairing.phase === "done" && s.devices.length === 3);

    // A's next send checks the roster first.
    await a.channel.invoke("db_update_meeting_title", { id: MEETING, title: "Forked planning" });
    const stopped = await statusWhen(a, "stopped", (s) => s.state === "stopped", CROSSING_MS);
    assert.equal(stopped.problem, FORK_TEXT);
    assert.equal(readLibrary(a.place, "SELECT v FROM sync_state WHERE k = 'stopped'")[0]?.v, "fork");

    assert.deepEqual(await a.channel.attempt("sync_reset"), { ok: true, value: null });
    const fresh = await statusWhen(a, "in a group of its own", (s) => s.state !== "stopped" && s.devices.length === 1);
    assert.equal(fresh.problem, null);
    assert.deepEqual(fresh.devices.map((d) => d.name), [A_NAME]);
    const secondGroup = groupOf(a);
    assert.ok(secondGroup && secondGroup !== firstGroup, `a new group: ${firstGroup} -> ${secondGroup}`);
  });
});

describe("pairing from the Sync tab", { skip, timeout: 180_000 }, () => {
  let server;
  let keyring;
  let rig;
  let b;

  before(async () => {
    server = await startSyncServer();
    keyring = await startKeyring(fs.mkdtempSync(path.join(os.tmpdir(), "vorma-sync-tab-keyring-")));
    rig = await startSettingsRig({
      name: "sync-tab-a",
      prefix: "vorma-sync-tab-a-",
      env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, VORMA_SYNC_BASE: server.base },
      events: ["sync:status"],
    });
    b = await startComputer("sync-tab-b", server);
  });

  after(async () => {
    await rig?.close().catch(() => {});
    await keyring?.stop();
    await b?.close().catch(() => {});
    await server?.stop();
  });

  test("A turns sync on, shows a code that B joins with, and confirms B", async () => {
    const { page } = rig;
    await openTab(page, "Sync");
    await page.getByRole("button", { name: "Enable sync" }).click();
    await page.getByRole("button", { name: "Add a computer" }).click();
    const sheet = page.getByTestId("pairing-sheet-computer");
    const shown = await sheet.getByTestId("pairing-code").innerText();
    const match = /^([A-Z0-9]{4}-[A-Z0-9]{4})-(\d{3}-\d{3})$/.exec(shown.trim());
    assert.ok(match, `the sheet shows a label and code: ${shown}`);
    await b.channel.invoke("sync_join", { label: match[1].toLowerCase(), code: match[2], deviceName: B_NAME });

    const onB = await pairingWhen(b, "awaiting confirmation", (p) => p.phase === "awaitingConfirm");
    const fingerprint = sheet.getByTestId("pairing-fingerprint");
    await fingerprint.waitFor({ timeout: 30_000 });
    assert.equal((await fingerprint.innerText()).trim(), onB.pairing.fingerprint);
    await sheet.getByText(`Is this ${B_NAME}?`).waitFor();
    await sheet.getByRole("button", { name: "Yes, add it" }).click();
    await sheet.getByText("Your other computer is added.").waitFor({ timeout: 30_000 });
    await saveScreenshot(page, "sync-tab-paired");

    const twoDevices = (status) => status.pairing.phase === "done" && status.devices.length === 2;
    await statusWhen(b, "done with two devices", twoDevices);
    const onA = await page.invoke("sync_status");
    assert.equal(onA.devices.length, 2);
    await sheet.getByRole("button", { name: "Done" }).click();
    await page.getByTestId("sync-tab").getByText(B_NAME).waitFor();
    await saveScreenshot(page, "sync-tab-devices");
    assert.deepEqual(page.errors, []);
  });
});
