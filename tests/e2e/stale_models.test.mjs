// The models folder is tidied ten seconds after start-up: folders no pack of
// the catalogue names, stray files and partial downloads nothing has written
// for more than a day go; the packs, a partial download still fresh and a
// link to a folder elsewhere (with what lies behind it) stay.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { modelsRoot } from "./models.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite();

const TWO_DAYS_S = 2 * 24 * 3600;

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

/** Sets the modification time `seconds` into the past. */
function age(file, seconds) {
  const then = Date.now() / 1000 - seconds;
  fs.utimesSync(file, then, then);
}

describe("stale model clean-up at start-up", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-stale-models-");
  const root = modelsRoot(place);
  const outside = path.join(place.home, "elsewhere");
  const entries = {
    // A pack folder the catalogue names.
    pack: path.join(root, "silero-vad-win-v2", "silero_vad.onnx"),
    // A folder of an older catalogue and a file lying in the models folder.
    staleFolder: path.join(root, "parakeet-tdt-0.6b-v1", "model.onnx"),
    strayFile: path.join(root, "notes.txt"),
    // Partial downloads of packs this start does not fetch (onboarding is not done).
    oldArchive: path.join(root, "parakeet-ultra-win.zip.part"),
    oldStaging: path.join(root, "wespeaker-streaming-win.part", "model.onnx"),
    freshArchive: path.join(root, "nemotron-preview-560ms-win-v2.zip.part"),
    link: path.join(root, "shared-models"),
  };
  let program;

  after(async () => {
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("removes what no pack names and abandoned downloads, and keeps the rest", async () => {
    for (const [name, file] of Object.entries(entries)) if (name !== "link") write(file, name);
    age(entries.oldArchive, TWO_DAYS_S);
    age(path.dirname(entries.oldStaging), TWO_DAYS_S);
    write(path.join(outside, "kept.onnx"), "behind the link");
    fs.symlinkSync(outside, entries.link);

    program = await startProgram({ name: "stale-models", place });
    await waitFor(
      "the clean-up's summary",
      () => /Stale model cleanup: removed \d+ folder\(s\) and \d+ stray file\(s\)/.test(program.output()),
      40_000,
    );
    const summary = /Stale model cleanup: removed (\d+) folder\(s\) and (\d+) stray file\(s\)/.exec(
      program.output(),
    );
    // The stale folder and the abandoned staging folder; the stray file and the abandoned archive.
    assert.deepEqual([Number(summary[1]), Number(summary[2])], [2, 2]);

    assert.equal(fs.existsSync(path.dirname(entries.staleFolder)), false);
    assert.equal(fs.existsSync(entries.strayFile), false);
    assert.equal(fs.existsSync(entries.oldArchive), false);
    assert.equal(fs.existsSync(path.dirname(entries.oldStaging)), false);
    assert.equal(fs.readFileSync(entries.pack, "utf8"), "pack");
    assert.equal(fs.readFileSync(entries.freshArchive, "utf8"), "freshArchive");
    assert.ok(fs.lstatSync(entries.link).isSymbolicLink());
    assert.equal(fs.readFileSync(path.join(outside, "kept.onnx"), "utf8"), "behind the link");
    assert.match(program.output(), /Removed stale folder: .*parakeet-tdt-0\.6b-v1/);
    assert.match(program.output(), /Removed abandoned download: .*parakeet-ultra-win\.zip\.part/);

    assert.equal(await program.stop(), 0);
  });
});
