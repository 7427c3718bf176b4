// File choosers the user leaves open, through the running program in a
// browser: with more choosers open than the program has runtime workers (at
// most eight), the library still answers; each chooser then answers its own
// caller when the user closes it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  completeOnboarding,
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { goTo } from "./chooser_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = skipOrFail(missingPrerequisite());
// More than the runtime's largest worker pool.
const OPEN = 10;

describe("choosers left open", { skip, timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-choosers-");
  let browser;
  let program;
  let page;

  const frames = () => page.locator('iframe[title="File chooser"]');

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place);
    program = await startProgram({
      name: "chooser-workers",
      place,
      env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined },
    });
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await waitFor("the library", async () => Array.isArray(await invokeIn(page, "db_fetch_meetings").catch(() => null)));
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the library answers while every chooser waits, and each chooser answers its caller", async () => {
    await page.evaluate((count) => {
      window.__picks = [];
      for (let i = 0; i < count; i++)
        window.__picks.push(
          window.__vorma.invoke("export_pick_directory", {}).then(
            (value) => ({ ok: true, value }),
            (error) => ({ ok: false, error: String(error?.message ?? error) }),
          ),
        );
    }, OPEN);
    await waitFor(`${OPEN} open choosers`, async () => (await frames().count()) === OPEN, 30_000);

    const meetings = await Promise.race([
      invokeIn(page, "db_fetch_meetings"),
      new Promise((_, reject) => setTimeout(() => reject(new Error("db_fetch_meetings did not answer")), 15_000)),
    ]);
    assert.ok(Array.isArray(meetings));

    // The topmost chooser picks the home folder (the folder it shows, nothing
    // selected); the others are cancelled.
    const topmost = page.frameLocator('iframe[title="File chooser"]').last();
    await goTo(topmost, place.home);
    await topmost.getByRole("button", { name: "Choose", exact: true }).click();
    for (let left = OPEN - 1; left > 0; left--) {
      await waitFor("a chooser to close", async () => (await frames().count()) === left, 15_000);
      await page.frameLocator('iframe[title="File chooser"]').last().getByRole("button", { name: "Cancel" }).click();
    }
    await waitFor("every chooser to close", async () => (await frames().count()) === 0, 15_000);

    const picks = await page.evaluate(() => Promise.all(window.__picks));
    assert.deepEqual(picks.map((pick) => pick.ok), Array(OPEN).fill(true));
    const chosen = picks.filter((pick) => pick.value !== null).map((pick) => pick.value);
    assert.deepEqual(chosen, [place.home]);
  });
});
