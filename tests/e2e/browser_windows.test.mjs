// The program's other windows in the browser: the loopback main page shows
// each one over itself in a frame of that window's own page, where the desktop
// would show it, and they are answered there. The settings' test card, the
// keep-or-delete prompt after a recording that heard nothing and the call
// prompt of a call app set to "ask first" each come up in the main page and
// are answered inside their frame. The main page's title bar draws no window
// buttons in a tab, which the program cannot move or close. A main page left
// open after the program has gone says so over everything.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  completeOnboarding,
  hasTool,
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { missingFixtureModels } from "./models.mjs";
import { startRecordingRig } from "./library_tools.mjs";
import { missingTestPulse, sessionStarted, waitFor, zoomCall } from "./recording_tools.mjs";

const SLOTS = 3;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The slot and id of the first card of `type` up now, or null. */
async function cardUp(invoke, type) {
  for (let slot = 0; slot < SLOTS; slot++) {
    const assignment = await invoke("notification_slot_assignment", { slot });
    if (!assignment) continue;
    const card = await invoke("notification_get_data", { id: assignment.id });
    if (card?.type === type) return { slot, id: assignment.id };
  }
  return null;
}

/** The frame of window `label` in the main page, once it is shown there. */
async function shownFrame(page, label) {
  await page
    .locator(`[data-testid="shell-window"][data-label="${label}"][data-visible="true"]`)
    .waitFor({ timeout: 20_000 });
  return page.frameLocator(`[data-testid="shell-window"][data-label="${label}"]`);
}

/** Waits until the frame of `label` is hidden or gone from the main page. */
function frameGone(page, label) {
  return waitFor(`the frame of ${label} to go`, async () =>
    (await page
      .locator(`[data-testid="shell-window"][data-label="${label}"][data-visible="true"]`)
      .count()) === 0,
  );
}

/** The frame's box in the page, and the window's frame on the shell's screen. */
async function placedBox(page, label) {
  return page.evaluate((l) => {
    const frame = document.querySelector(`[data-testid="shell-window"][data-label="${l}"]`);
    const box = frame.getBoundingClientRect();
    return { left: box.left, top: box.top, width: box.width, height: box.height, vw: innerWidth, vh: innerHeight };
  }, label);
}

describe("the test card in the main page", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let program;
  let browser;
  let main;

  before(async () => {
    program = await startProgram({ name: "browser_windows_card" });
    browser = await launchBrowser();
    main = await openPage(browser, program.url);
    await main.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("comes up in its slot's frame at its place, survives a reload and is dismissed there", async () => {
    await main.locator('[data-testid="shell-window-layer"]').waitFor({ state: "attached", timeout: 15_000 });
    // Long enough a card not to time out while the page reloads under it.
    await invokeIn(main, "settings_set", { partial: { notifications: { displayDurationMs: 15_000 } } });
    assert.equal(await invokeIn(main, "notification_show_test"), null);
    const up = await waitFor("the test card", () => cardUp((c, a) => invokeIn(main, c, a), "notification.test"));
    const label = `notification-slot-${up.slot}`;
    let card = await shownFrame(main, label);
    const title = card.locator('[data-testid="notification-card"] [data-testid="card-title"]');
    await title.waitFor({ timeout: 15_000 });
    assert.equal(await title.textContent(), "Notifications appear here");
    await saveScreenshot(main, "browser-windows-test-card");

    // The screen is scaled uniformly onto the viewport; a card sits on its right-hand side.
    const box = await placedBox(main, label);
    const scale = Math.min(box.vw / 1920, box.vh / 1080);
    assert.ok(box.width > 0 && box.width <= 1920 * scale, `the card is ${box.width} px wide`);
    assert.ok(box.left + box.width / 2 > box.vw / 2, `the card stands at ${box.left}, not on the right`);
    // Above the page: the point at the card's centre is the card's frame.
    const onTop = await main.evaluate((l) => {
      const frame = document.querySelector(`[data-testid="shell-window"][data-label="${l}"]`);
      const r = frame.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === frame;
    }, label);
    assert.ok(onTop, "something of the page covers the card");

    // A reload of the main page sees the card still up.
    await main.reload();
    card = await shownFrame(main, label);
    await card.locator('[data-testid="notification-card"]').waitFor({ timeout: 15_000 });

    await card.locator('[data-testid="notification-card"] button', { hasText: "OK" }).click();
    await waitFor("the slot to be free", async () =>
      (await invokeIn(main, "notification_slot_assignment", { slot: up.slot })) === null,
    );
    await frameGone(main, label);
    assert.deepEqual(main.errors.map(String), [], "the main page raised errors");
  });
});

function recordingPrerequisite() {
  const missing = missingPrerequisite() || missingFixtureModels();
  if (missing) return missing;
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"]);
}

describe("the keep-or-delete prompt in the main page", { skip: skipOrFail(recordingPrerequisite()), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-browser-discard-");
  let rig;

  before(async () => {
    rig = await startRecordingRig(place, "browser_windows_discard", ["engine:event"]);
  });

  after(async () => {
    await rig?.close();
  });

  test("a recording that heard nothing is deleted from the prompt's frame", async () => {
    const { page } = rig;
    const from = (await page.heard()).length;
    const answer = await page.attempt("engine_start_session", {});
    assert.ok(answer.ok, `engine_start_session failed: ${answer.error}`);
    const started = await sessionStarted(page, from, undefined, 60_000);
    const id = started.payload.meetingId;
    // Nothing plays into the microphone or the system output.
    await sleep(3_000);
    await page.invoke("engine_stop_session");

    const up = await waitFor(
      "the prompt",
      () => cardUp(page.invoke, "recording.discardable"),
      30_000,
    );
    const prompt = await shownFrame(page, `notification-slot-${up.slot}`);
    const title = prompt.locator('[data-testid="notification-card"] [data-testid="card-title"]');
    await title.waitFor({ timeout: 15_000 });
    assert.equal(await title.textContent(), "No speech was recorded");
    // The delete asks for a second click.
    const buttons = prompt.locator('[data-testid="notification-card"] button');
    await buttons.filter({ hasText: "Delete recording" }).click();
    await buttons.filter({ hasText: "Click again to delete" }).click();

    await waitFor("the recording to be deleted", async () => (await page.invoke("db_fetch_meeting", { id })) === null, 30_000);
    await frameGone(page, `notification-slot-${up.slot}`);
    assert.deepEqual(page.errors.map(String), [], "the main page raised errors");
  });
});

function callPrerequisite() {
  const missing = missingPrerequisite();
  if (missing) return missing;
  if (!hasTool("parecord")) return "parecord is not installed";
  return missingTestPulse(hasTool, ["VORMA_TEST_MIC_SOURCE"]);
}

describe("the call prompt in the main page", { skip: skipOrFail(callPrerequisite()), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-browser-call-");
  let program;
  let browser;
  let main;
  let call = null;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place, {
      micMonitorDebounce: 1,
      callApps: { behaviour: { zoom: "ask" } },
    });
    program = await startProgram({ name: "browser_windows_call", place });
    main = await openPage(browser, program.url);
    await main.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await waitFor("the microphone monitor", () => /Mic monitor: polling active/.test(program.output()));
  });

  after(async () => {
    await call?.stop().catch(() => {});
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a call of an app set to ask first is recorded from the prompt's frame", async () => {
    call = zoomCall();
    const up = await waitFor("the call prompt", () => cardUp((c, a) => invokeIn(main, c, a), "call.inProgress"), 30_000);
    const prompt = await shownFrame(main, `notification-slot-${up.slot}`);
    const record = prompt.locator('[data-testid="notification-card"]').getByRole("button", { name: "Record", exact: true });
    await record.waitFor({ timeout: 15_000 });
    await record.click();

    await waitFor("the click to reach the program", () =>
      program.output().includes(`Notification clicked: ${up.id} (action: "record_adhoc")`),
    );
    await frameGone(main, `notification-slot-${up.slot}`);
    assert.deepEqual(main.errors.map(String), [], "the main page raised errors");
  });
});

describe("the main page's title bar in a tab", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-browser-title-bar-");
  let program;
  let browser;

  before(async () => {
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { autoSummarize: false });
    program = await startProgram({ name: "browser_windows_title_bar", place });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("has no minimise, maximise or close button", async () => {
    const main = await openPage(browser, program.url);
    const bar = main.locator('[data-testid="title-bar"]');
    await bar.waitFor({ timeout: 15_000 });
    await bar.getByRole("button", { name: "Back" }).waitFor();
    assert.equal(await main.locator('[data-testid="window-controls"]').count(), 0);
    for (const name of ["Minimize", "Maximize", "Restore", "Close"])
      assert.equal(await bar.getByRole("button", { name, exact: true }).count(), 0, `a ${name} button`);
    assert.deepEqual(main.errors.map(String), [], "the page raised errors");
  });
});

describe("a main page left open after the program has gone", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let program;
  let browser;

  before(async () => {
    program = await startProgram({ name: "browser_windows_closed" });
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("says that vorma has closed, over everything", async () => {
    const main = await openPage(browser, program.url);
    await main.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    assert.equal(await main.locator('[data-testid="closed-notice"]').count(), 0);

    // SIGTERM: the way the tray's quit item and every other exit request end it.
    assert.equal(await program.stop(), 0);
    const notice = main.locator('[data-testid="closed-notice"]');
    await notice.waitFor({ timeout: 15_000 });
    assert.equal(
      await notice.textContent(),
      "vorma has closed.Edits not yet saved were not kept. When vorma starts again, it logs its new address, token " +
        "included, on the terminal and in logs/vorma.log, on the line that begins “[shell] loopback page:”.",
    );
    // It takes the clicks: at the page's centre is the notice, and the page below is inert.
    const blocked = await main.evaluate(() => {
      const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      return {
        covered: document.querySelector('[data-testid="closed-notice"]').contains(hit),
        inert: document.getElementById("root").hasAttribute("inert"),
      };
    });
    assert.deepEqual(blocked, { covered: true, inert: true });
  });
});
