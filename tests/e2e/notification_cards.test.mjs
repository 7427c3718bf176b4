// Notification cards in the loopback shell: the settings screen's test card
// brings up a card page for its slot, and dismissing the card frees the slot.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  openPage,
  pageListens,
  startProgram,
} from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite();

describe("notification cards", { skip, timeout: 120_000 }, () => {
  let program;
  let browser;
  let main;

  before(async () => {
    program = await startProgram({ name: "notification_cards" });
    browser = await launchBrowser();
    main = await openPage(browser, program.url);
    await main.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("the test card shows in its slot's page and its dismissal frees the slot", async () => {
    assert.equal(await invokeIn(main, "notification_slot_assignment", { slot: 0 }), null);
    assert.equal(await invokeIn(main, "notification_show_test"), null);
    const assignment = await invokeIn(main, "notification_slot_assignment", { slot: 0 });
    assert.equal(assignment.slot, 0);
    assert.equal(assignment.side, "right");
    assert.equal(assignment.displayDurationMs, 10_000);
    const card = await invokeIn(main, "notification_get_data", { id: assignment.id });
    assert.deepEqual(card, {
      id: assignment.id,
      type: "notification.test",
      timestamp: card.timestamp,
      data: {},
    });

    // The slot's window is a page of its own in this shell.
    const slot = await openPage(
      browser,
      `${program.origin}/index.html?window=notification&slot=0&label=notification-slot-0&token=${program.token}`,
    );
    const title = slot.locator('[data-testid="notification-card"] [data-testid="card-title"]');
    await title.waitFor({ timeout: 15_000 });
    assert.equal(await title.textContent(), "Notifications appear here");
    await pageListens(slot, "notification:release");

    await slot.locator('[data-testid="notification-card"] button', { hasText: "OK" }).click();
    await waitFor("the slot to be free", async () =>
      (await invokeIn(main, "notification_slot_assignment", { slot: 0 })) === null,
    );
    assert.equal(await invokeIn(main, "notification_get_data", { id: assignment.id }), null);
    await slot.locator('[data-testid="notification-card"]').waitFor({ state: "detached", timeout: 15_000 });
    assert.deepEqual(slot.errors.map(String), [], "the card page raised errors");
    await slot.close();
  });
});
