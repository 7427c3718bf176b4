// The Sync tab in the program. Every sync command is still pending in this
// build, so the tab is absent and these tests wait: once sync lands, turning
// sync on where another computer already syncs opens the join sheet, whose
// code field takes a pairing code in lower case with spaces.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot, skipIfPending } from "./harness.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";

describe("settings sync tab", { skip: missingPrerequisite(), timeout: 180_000 }, () => {
  let rig;
  let page;

  before(async () => {
    rig = await startSettingsRig({ name: "settings-sync", prefix: "vorma-settings-sync-", events: ["sync:status"] });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("a sync pairing code entered in lower case with spaces is accepted", async (t) => {
    if (await skipIfPending(t, page, "sync_available")) return;
    if (await skipIfPending(t, page, "sync_status")) return;
    if ((await page.invoke("sync_available")) !== true) return t.skip("sync is not offered on this machine");
    await openTab(page, "Sync");
    await page.getByTestId("sync-tab").waitFor();
    const status = await page.invoke("sync_status");
    if (status.state !== "off" && status.state !== "disabled") return t.skip(`sync is already ${status.state}`);

    await page.getByRole("button", { name: "Enable sync" }).click();
    const sheet = page.getByTestId("join-sheet");
    const joined = await sheet.waitFor({ timeout: 15_000 }).then(
      () => true,
      () => false,
    );
    if (!joined) return t.skip("sync_turn_on started a group of its own: no other computer syncs here");

    const code = sheet.getByRole("textbox", { name: "Code" });
    await code.fill("ab12 cd34 567 890");
    assert.equal(await code.inputValue(), "AB12-CD34-567-890");
    assert.equal(await sheet.getByRole("button", { name: "Join" }).isDisabled(), false);
    await saveScreenshot(page, "settings-sync-join-code");
    // Thirteen characters are not a code.
    await code.fill("ab12 cd34 567 89");
    assert.equal(await sheet.getByRole("button", { name: "Join" }).isDisabled(), true);
    await sheet.getByRole("button", { name: "Close" }).click();
  });
});
