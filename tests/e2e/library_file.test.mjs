// After a clean quit the library lives in `vorma.sqlite` itself, not in its
// write-ahead log: a copy of the file alone (what a user backs up) holds
// every meeting, the last ones written right before the quit among them, and
// the log is left empty, so damage to it can cost nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter } from "./library_tools.mjs";

const skip = missingProgram() || missingLibraryWriter();
const PYTHON = "/usr/bin/python3";

/** Titles of the meetings a copy of `file` alone holds, and its integrity check. */
function readFileAlone(file) {
  const copy = fs.mkdtempSync(path.join(path.dirname(file), "copy-"));
  fs.copyFileSync(file, path.join(copy, "vorma.sqlite"));
  const script = [
    "import json, sqlite3, sys",
    "db = sqlite3.connect(sys.argv[1])",
    "titles = [r[0] for r in db.execute('SELECT title FROM meeting ORDER BY title')]",
    "check = db.execute('PRAGMA integrity_check').fetchone()[0]",
    "print(json.dumps({'titles': titles, 'check': check}))",
  ].join("\n");
  try {
    return JSON.parse(
      execFileSync(PYTHON, ["-c", script, path.join(copy, "vorma.sqlite")], { encoding: "utf8" }),
    );
  } finally {
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

describe("the library file after a clean quit", { skip, timeout: 120_000 }, () => {
  let place;
  let program;
  let channel;

  before(async () => {
    place = temporaryHome("vorma-library-file-");
    program = await startProgram({ name: "library-file", place });
    await waitForWindow(program, "main");
    channel = await connectChannel(program, "main");
  });
  after(async () => {
    channel?.close();
    await program?.stop().catch(() => {});
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a copy of vorma.sqlite alone holds every meeting", async () => {
    const titles = [];
    for (let i = 0; i < 12; i += 1) {
      const title = `Meeting ${String(i).padStart(2, "0")}`;
      await channel.invoke("db_create_manual_meeting", {
        title: `Draft ${i}`,
        startedAt: 1746268200 + i * 3600,
        durationMinutes: 30,
      }).then((made) => channel.invoke("db_update_meeting_title", { id: made.id, title }));
      titles.push(title);
    }
    channel.close();
    channel = null;
    // Straight after the last write: no rest of the writer has checkpointed it.
    const code = await program.stop();
    assert.equal(code, 0, "the quit was not clean");
    const dir = path.join(place.dirs.XDG_DATA_HOME, "vorma");
    const logged = fs.readFileSync(path.join(dir, "logs", "vorma.log"), "utf8");
    assert.match(logged, /\[EXIT\] library checkpointed into its file/);
    const log = path.join(dir, "vorma.sqlite-wal");
    assert.equal(fs.existsSync(log) ? fs.statSync(log).size : 0, 0, "the log still holds frames");
    const alone = readFileAlone(path.join(dir, "vorma.sqlite"));
    assert.equal(alone.check, "ok");
    assert.deepEqual(alone.titles, titles);
  });
});
