// Quitting around a dictation: with the fixture speech packs installed, a
// quit (SIGTERM) right after a dictation was pasted into the small X client,
// and a quit while a dictation still listens, each end the process cleanly
// (exit code 0, no crash record), and no key the paste pressed is left down
// on the X server.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  launchBrowser,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { installFixtureModels } from "./models.mjs";
import { playVoices, waitFor } from "./recording_tools.mjs";
import { DICTATION_TONE, missingDictationRig } from "./dictation_tools.mjs";
import { decoded, startXClient } from "./x_client.mjs";

const skip = missingDictationRig();

// What the crash hook writes for a fault on a thread or a fatal signal.
const CRASH = /crashed: |Panic on thread|fatal signal SIG/;

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await page.evaluate(async () => {
    window.__heard = [];
    await window.__vorma.listen("dictation:event", (payload) => window.__heard.push(payload));
  });
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}

const heardType = (page, type, what) =>
  waitFor(what, async () => (await page.heard()).find((p) => p?.type === type), 20_000);

describe("quitting around a dictation", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-dictation-quit-");
  let browser;
  let client;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, {
      asrModelVersion: "v2",
      dictationAutoPaste: true,
      dictationRestoreClipboard: true,
      dictationSoundEnabled: false,
    });
    client = await startXClient({ text: "the client's own words" });
  });

  after(async () => {
    client?.stop();
    await browser?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** A started program with its models loaded, and a page on it. */
  async function started(name) {
    const program = await startProgram({ name, place });
    try {
      const page = await openPage(browser, program.url);
      await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
      return { program, page };
    } catch (error) {
      await program.stop().catch(() => {});
      throw error;
    }
  }

  async function assertCleanExit(program) {
    // SIGTERM is the tray's quit; stop() fails when the exit takes past its limit.
    const code = await program.stop();
    assert.equal(code, 0, "the program did not end with 0");
    assert.doesNotMatch(program.output(), CRASH);
    assert.equal(await client.ask("keys-down"), "none", "a key is left pressed on the X server");
  }

  test("a quit right after a pasted dictation ends the process and leaves no key down", async () => {
    const { program, page } = await started("dictation-quit-after");
    try {
      assert.equal(await page.invoke("dictation_toggle"), null);
      await heardType(page, "started", '"started"');
      await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "after.raw"), [
        DICTATION_TONE,
      ]);
      assert.equal(await page.invoke("dictation_toggle"), null);
      await heardType(page, "committed", '"committed"');
      const pasted = decoded(await client.next("pasted "));
      assert.ok(pasted && pasted.trim() !== "", "nothing was pasted");
      await page.close();
    } catch (error) {
      await program.stop().catch(() => {});
      throw error;
    }
    await assertCleanExit(program);
  });

  test("a quit while a dictation listens ends the process and leaves no key down", async () => {
    const { program, page } = await started("dictation-quit-during");
    try {
      assert.equal(await page.invoke("dictation_toggle"), null);
      await heardType(page, "started", '"started"');
      await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "during.raw"), [
        { ...DICTATION_TONE, silence: 0 },
      ]);
      await page.close();
    } catch (error) {
      await program.stop().catch(() => {});
      throw error;
    }
    await assertCleanExit(program);
  });
});
