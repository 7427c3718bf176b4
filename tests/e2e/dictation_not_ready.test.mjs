// A dictation asked for before the speech models are in: while they are
// being downloaded (during the onboarding, or at a later start) the refusal
// says "downloading" (the panel's "vorma is still downloading models"), and
// once the download has failed it says so instead.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

/** A model server that answers every request with `answer(response)`; a missing one never answers. */
async function modelServer(answer) {
  const asked = [];
  const held = new Set();
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (answer) answer(response);
    else held.add(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    asked,
    close: () => {
      for (const response of held) response.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** The reason of the refusal the dictation toggle answers once the download reaches `phase`. */
async function refusalWhile(program, phase) {
  const main = await connectChannel(program, "main", ["dictation:event"]);
  try {
    await waitFor(`the download phase ${phase}`, async () =>
      (await main.invoke("download_get_state")).phase?.status === phase,
    );
    const from = main.mark();
    assert.equal(await main.invoke("dictation_toggle"), null);
    const blocked = await main.next("dictation:event", (p) => p.type === "blocked", from);
    return blocked.reason;
  } finally {
    main.close();
  }
}

describe("a dictation before the speech models are in", { skip: missingPrerequisite(), timeout: 180_000 }, () => {
  const places = [];
  const freshPlace = () => {
    const place = temporaryHome("vorma-dictation-not-ready-");
    places.push(place);
    return place;
  };
  const servers = [];
  let browser;
  let stalling;

  before(async () => {
    browser = await launchBrowser();
    stalling = await modelServer(null);
    servers.push(stalling);
  });

  after(async () => {
    await browser?.close();
    for (const server of servers) await server.close();
    for (const place of places) fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** `place` started against the model server at `base`; `check(program)` runs before it stops. */
  async function withProgram(name, place, base, check) {
    const program = await startProgram({ name, place, env: { VORMA_MODEL_BASE: base } });
    try {
      // A page can speak as the main window only once the program has made it.
      await waitForWindow(program, "main");
      await check(program);
    } finally {
      assert.equal(await program.stop(), 0);
    }
  }

  test("a new user's models, downloading once the onboarding's language is chosen", async () => {
    await withProgram("dictation-onboarding-download", freshPlace(), stalling.base, async (program) => {
      const main = await connectChannel(program, "main");
      try {
        await main.invoke("onboarding_select_language", { version: "v2" });
      } finally {
        main.close();
      }
      assert.deepEqual(await refusalWhile(program, "downloading"), { kind: "notReady", stage: "downloading" });
      assert.match(program.output(), /\[dictation\] start refused — NotReady \{ stage: Downloading \}/);
    });
  });

  test("a later start's download under way is downloading; a failed one is a failed download", async () => {
    const place = freshPlace();
    await completeOnboarding(browser, place);
    const asked = stalling.asked.length;
    await withProgram("dictation-downloading", place, stalling.base, async (program) => {
      assert.deepEqual(await refusalWhile(program, "downloading"), { kind: "notReady", stage: "downloading" });
    });
    assert.ok(stalling.asked.length > asked, "the program asked the model server for nothing");

    // A server without the packs: the download fails.
    const empty = await modelServer((response) => response.writeHead(404).end());
    servers.push(empty);
    await withProgram("dictation-download-failed", place, empty.base, async (program) => {
      assert.deepEqual(await refusalWhile(program, "failed"), { kind: "downloadFailed" });
    });
  });
});
