// Two programs syncing through the local sync server: from the pairing's
// "done" to B holding all of A's meetings (1,000 of 500 lines by default),
// then from a title edit on A to `db:invalidated` on B's main window. Ticks
// keep their waits (5, 10 or 60 s; the server pushes nothing) and the
// snapshot pacing, so each leg prints its wall time beside the processing
// inside it: the CPU time both programs spent over the leg. The goals (under
// a minute and 2 s) are the processing's; it prints and never fails on time.
//
//   node bench/sync_pairing_bench.mjs
//   VORMA_BENCH_SYNC_MEETINGS=50 node bench/sync_pairing_bench.mjs   (fewer meetings)
//
// Needs the program, the sync server program, dbus-daemon, gnome-keyring
// and python3.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { missingPrerequisite } from "../tests/e2e/harness.mjs";
import { missingLibraryWriter, PYTHON, readLibrary } from "../tests/e2e/library_tools.mjs";
import { waitFor } from "../tests/e2e/recording_tools.mjs";
import {
  libraryPath,
  missingSyncRig,
  pairComputers,
  startComputer,
  startSyncServer,
  statusWhen,
} from "../tests/e2e/sync_tools.mjs";

const MEETINGS = Number(process.env.VORMA_BENCH_SYNC_MEETINGS ?? 1000);
const LINES = Number(process.env.VORMA_BENCH_SYNC_LINES ?? 500);
const ARRIVAL_TIMEOUT_MS = 60 * 60_000;
const EDIT_TIMEOUT_MS = 180_000;
const TARGET_ARRIVAL_MS = 60_000;
const TARGET_EDIT_MS = 2_000;
const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

// Ended meetings, settled (three hours old), each with its lines, written in one transaction.
const SEED_SCRIPT = `
import sqlite3, sys, time, uuid
db = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
meetings, lines = int(sys.argv[2]), int(sys.argv[3])
ended = time.time() - 3 * 3600
db.execute("BEGIN IMMEDIATE")
for m in range(meetings):
    mid = str(uuid.uuid4())
    db.execute("INSERT INTO meeting (id, title, startedAt, endedAt, state, source) "
               "VALUES (?, ?, ?, ?, 'ended', 'manual')", (mid, f"Bench meeting {m + 1}", ended - 3600, ended))
    db.executemany("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
                   "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
                   [(str(uuid.uuid4()), mid, f"Line {i + 1} of meeting {m + 1} with a few more words",
                     i * 4.0, i * 4.0 + 3.5, ended) for i in range(lines)])
db.execute("COMMIT")
print(mid)
`;

/** CPU seconds the process `pid` has used so far. */
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

/**
 * A leg's start: now and each program's CPU time. Its end answers the wall
 * time and, per program and in all, the CPU time spent beyond `idlePerSecond`
 * (what each uses while sync is off, measured once), in milliseconds.
 */
function leg(computers, idlePerSecond = 0) {
  const pids = computers.map((c) => c.program.child.pid);
  const began = { at: Date.now(), cpu: pids.map(cpuSeconds) };
  return () => {
    const wallMs = Date.now() - began.at;
    const each = pids.map((pid, i) =>
      Math.max(0, (cpuSeconds(pid) - began.cpu[i]) * 1000 - (idlePerSecond * wallMs) / 1000),
    );
    return { wallMs, each, cpuMs: each.reduce((sum, ms) => sum + ms, 0) };
  };
}

/** The CPU milliseconds per second each program uses with sync off (the higher of the two). */
async function idleRate(computers, seconds = 5) {
  const idle = leg(computers);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return Math.max(...idle().each) / seconds;
}

const counts = (computer) =>
  readLibrary(
    computer.place,
    "SELECT (SELECT COUNT(*) FROM meeting) AS meetings, (SELECT COUNT(*) FROM segment) AS lines",
  )[0];

async function main() {
  const missing = missingPrerequisite() || missingLibraryWriter() || missingSyncRig();
  if (missing) {
    console.log(`sync pairing bench: skipped (${missing})`);
    return;
  }
  const server = await startSyncServer();
  const computers = [];
  try {
    const a = await startComputer("bench-sync-a", server);
    computers.push(a);
    await a.stopProgram();
    const seededAt = Date.now();
    const lastMeeting = execFileSync(PYTHON, ["-c", SEED_SCRIPT, libraryPath(a.place), String(MEETINGS), String(LINES)], {
      encoding: "utf8",
    }).trim();
    console.log(`seeded ${MEETINGS} meetings of ${LINES} lines into A in ${Date.now() - seededAt} ms`);
    await a.startProgram();
    const b = await startComputer("bench-sync-b", server, { events: ["db:invalidated"] });
    computers.push(b);

    const idlePerSecond = await idleRate([a, b]);
    console.log(`each program idle: up to ${idlePerSecond.toFixed(0)} ms CPU per second, left out below`);
    await a.channel.invoke("sync_turn_on", { deviceName: "Bench A" });
    await pairComputers(a, b, "Bench B");
    await a.channel.invoke("sync_confirm_pairing");
    const paired = (s) => s.pairing.phase === "done" && s.devices.length === 2;
    await statusWhen(a, "done", paired);
    await statusWhen(b, "done", paired);

    const arrival = leg([a, b], idlePerSecond);
    await waitFor(
      `all ${MEETINGS} meetings on B`,
      () => {
        const now = counts(b);
        return now.meetings === MEETINGS && now.lines === MEETINGS * LINES;
      },
      ARRIVAL_TIMEOUT_MS,
    );
    const arrived = arrival();
    console.log(
      `sync arrival (${MEETINGS} meetings, ${MEETINGS * LINES} lines): wall ${(arrived.wallMs / 1000).toFixed(1)} s ` +
        `with the tick waits and pacing, processing ${(arrived.cpuMs / 1000).toFixed(1)} s CPU ` +
        `(A ${(arrived.each[0] / 1000).toFixed(1)} s, B ${(arrived.each[1] / 1000).toFixed(1)} s) ` +
        `(target < ${TARGET_ARRIVAL_MS / 1000} s)`,
    );

    const edit = leg([a, b], idlePerSecond);
    let from = b.channel.mark();
    await a.channel.invoke("db_update_meeting_title", { id: lastMeeting, title: "Bench meeting, edited" });
    // The first invalidation after which B holds the new title: an earlier one was another change's.
    let edited;
    let title;
    for (;;) {
      await b.channel.next("db:invalidated", () => true, from, EDIT_TIMEOUT_MS);
      edited = edit();
      from = b.channel.mark();
      title = (await b.channel.invoke("db_fetch_meeting", { id: lastMeeting }))?.title;
      if (title === "Bench meeting, edited") break;
    }
    console.log(
      `sync edit to db:invalidated on B: wall ${(edited.wallMs / 1000).toFixed(1)} s with the tick waits, ` +
        `processing ${edited.cpuMs.toFixed(0)} ms CPU ` +
        `(A ${edited.each[0].toFixed(0)} ms, B ${edited.each[1].toFixed(0)} ms) (target < ${TARGET_EDIT_MS} ms); ` +
        `B's title now "${title}"`,
    );
  } finally {
    for (const computer of computers) await computer.close().catch((error) => console.error(error.message));
    await server.stop();
  }
}

main().catch((error) => {
  console.error(`sync pairing bench: ${error.message}`);
  process.exitCode = 1;
});
