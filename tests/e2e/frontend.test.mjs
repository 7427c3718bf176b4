// The front end's first layer against the real program in the loopback shell:
// the main window boots in application mode and shows its chrome, the upcoming
// strip is fetched again when a real command changes the library (the
// program's `db:invalidated`), and a notification slot's page routes from
// its page parameters. Screenshots land in tests/e2e/artifacts.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  artifacts,
  launchBrowser,
  missingPrerequisite,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";

const skip = missingPrerequisite();

describe("front end", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-frontend-");
  let browser;
  let program;

  before(async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    browser = await launchBrowser();
    // A first start makes the library; marking onboarding done sends the
    // next start straight to the application.
    const first = await startProgram({ name: "frontend-first", place });
    const page = await openPage(browser, first.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await page.evaluate(() =>
      window.__vorma.invoke("settings_set", { partial: { onboardingCompleted: true } }),
    );
    await page.close();
    assert.equal(await first.stop(), 0);
    program = await startProgram({ name: "frontend", place });
  });

  after(async () => {
    if (program) await program.stop();
    await browser?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the main window boots into the application with its chrome", async () => {
    const page = await openPage(browser, program.url);
    await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
    await page.locator('[data-testid="home-view"]').waitFor({ state: "attached", timeout: 15_000 });
    await page.screenshot({ path: path.join(artifacts, "main-chrome.png") });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test("scheduling a meeting refetches the upcoming strip through db:invalidated", async () => {
    const page = await openPage(browser, program.url);
    // An empty library shows the welcome page, without a strip.
    await page.locator('[data-testid="meetings-empty"]').waitFor({ state: "attached", timeout: 15_000 });
    assert.equal(await page.locator('[data-testid="upcoming-strip"]').count(), 0);
    const start = Math.floor(Date.now() / 1000) + 3600;
    // The page's own bridge, as a view would call it; it answers the new meeting.
    const created = await page.evaluate(
      (startedAt) => window.database.createManualMeeting("Planning", startedAt, 30, null, null),
      start,
    );
    const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    assert.match(created.id, uuid);
    assert.equal(created.title, "Planning");
    assert.equal(created.startedAt, start);
    assert.equal(created.endedAt, start + 30 * 60);
    assert.equal(created.state, "scheduled");
    const rows = page.locator('[data-testid="upcoming-strip"] [data-testid="recording-row"]');
    await rows.first().waitFor({ timeout: 15_000 });
    assert.equal(await rows.count(), 1);
    assert.equal(await rows.first().getAttribute("data-meeting-id"), created.id);
    assert.match(await rows.first().textContent(), /Planning/);
    await page.screenshot({ path: path.join(artifacts, "main-after-create.png") });
    await page.close();
  });

  test("a notification slot's page opens from its page parameters", async () => {
    const page = await openPage(browser, program.url);
    await page.goto(`${program.origin}/index.html?window=notification&slot=1&label=notification-slot-1`);
    const slot = page.locator('[data-testid="window-notification"]');
    await slot.waitFor({ state: "attached", timeout: 15_000 });
    assert.equal(await slot.getAttribute("data-slot"), "1");
    assert.equal(await page.locator('[data-testid="main-chrome"]').count(), 0);
    await page.screenshot({ path: path.join(artifacts, "notification-slot.png") });
    await page.close();
  });
});
