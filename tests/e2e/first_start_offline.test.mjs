// A start whose speech models must still be downloaded, on a computer that
// cannot reach the download server (nothing answers at its address): the
// status chip and the record button say within a few seconds that the server
// can't be reached and that the download tries again; once every attempt has
// failed the chip says the download failed, with its Retry, as before.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite();
const UNREACHABLE = "The download server can't be reached. Trying again…";

describe("the first start offline", { skip, timeout: 300_000 }, () => {
  let place;
  let browser;
  let program;
  let page;

  before(async () => {
    place = temporaryHome("vorma-first-start-offline-");
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2", autoSummarize: false });
    // The harness points the program at a port where nothing listens.
    program = await startProgram({ name: "first-start-offline", place });
    page = await browser.newPage();
    await page.goto(program.url);
    await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  const chip = () => page.locator('[data-testid="status-chip"]');
  const chipText = async () => ((await chip().count()) > 0 ? await chip().innerText() : "");

  test("says the server can't be reached while it tries again, then the failure with its Retry", async () => {
    // Before the second attempt's pause of 2 s is over: the first pause is 1 s.
    await waitFor("the chip saying the server can't be reached", async () => (await chipText()).includes(UNREACHABLE), 30_000);
    const state = await page.evaluate(() => window.__vorma.invoke("download_get_state"));
    assert.equal(state.phase.status, "downloading");
    assert.ok(Object.values(state.models).some((m) => m.status === "downloading" && m.unreachable === true), JSON.stringify(state));
    await saveScreenshot(page, "first-start-offline-retrying");

    // Seven attempts, 61 s of pauses: then the failure as before.
    await waitFor("the failed download", async () => /download failed/.test(await chipText()), 180_000);
    const failed = await chipText();
    assert.match(failed, /download failed\. Check your internet connection\./);
    assert.ok(!failed.includes(UNREACHABLE), failed);
    await chip().getByRole("button", { name: "Retry" }).waitFor({ timeout: 5_000 });
    const after = await page.evaluate(() => window.__vorma.invoke("download_get_state"));
    assert.equal(after.phase.status, "failed");
    assert.ok(!Object.values(after.models).some((m) => m.unreachable), JSON.stringify(after));
  });
});
