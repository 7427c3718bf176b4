// A library written by an older build is brought up to date when the program
// opens it: conferencing providers an older writer kept as a JSON array are
// stored in the comma form the program reads.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { missingLibraryWriter, readLibrary, writeLibrary } from "./library_tools.mjs";

const skip = missingPrerequisite() || missingLibraryWriter();

async function waitForLine(program, pattern) {
  for (let turn = 0; turn < 300 && !pattern.test(program.output()); ++turn)
    await new Promise((resolve) => setTimeout(resolve, 100));
  assert.match(program.output(), pattern);
}

describe("library upgrade", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-upgrade-");

  after(() => fs.rmSync(place.home, { recursive: true, force: true }));

  test("conferencing providers kept as a JSON array are rewritten as comma text", async () => {
    const first = await startProgram({ name: "upgrade-first", place });
    assert.equal(await first.stop(), 0);

    // The rows an older build left, in a file that has not had the rewrite yet.
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, startedAt, state, conferencingProviders) VALUES " +
          "('m-json', 1.0, 'ended', ?), ('m-empty', 2.0, 'ended', '[]'), " +
          "('m-text', 3.0, 'ended', 'meet,zoom')",
        ['["zoom","meet","zoom"]'],
      ],
      ["DELETE FROM _migrations WHERE name = 'v68-conferencing-providers-text'", []],
    ]);

    const second = await startProgram({ name: "upgrade-second", place });
    try {
      // The page is served before the library is opened: wait for the rewrite.
      await waitForLine(second, /Migration applied: v68-conferencing-providers-text/);
      const rows = readLibrary(
        place,
        "SELECT id, conferencingProviders AS providers FROM meeting WHERE id LIKE 'm-%' " +
          "ORDER BY startedAt",
      );
      assert.deepEqual(rows, [
        { id: "m-json", providers: "meet,zoom" },
        { id: "m-empty", providers: null },
        { id: "m-text", providers: "meet,zoom" },
      ]);
    } finally {
      assert.equal(await second.stop(), 0);
    }
  });
});
