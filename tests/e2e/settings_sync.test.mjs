// The Sync tab in the program, against the local sync server where another
// computer already syncs. This build's "Enable sync" always founds a group of
// this computer's own (sync_turn_on answers "started", never "join"), so the
// join sheet does not open: its code field is the front end's own test
// (SyncTab.test.tsx), and a code typed in lower case with spaces joining a
// group is sync_pairing.test.mjs's.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";
import { missingSyncRig, startComputer, startKeyring, startSyncServer, statusWhen } from "./sync_tools.mjs";

describe("settings sync tab", { skip: missingPrerequisite() || missingSyncRig(), timeout: 180_000 }, () => {
  let server;
  let keyring;
  let other;
  let rig;

  before(async () => {
    server = await startSyncServer();
    other = await startComputer("settings-sync-other", server);
    assert.equal(await other.channel.invoke("sync_turn_on", { deviceName: "Laptop B" }), "started");
    keyring = await startKeyring(fs.mkdtempSync(path.join(os.tmpdir(), "vorma-settings-sync-keyring-")));
    rig = await startSettingsRig({
      name: "settings-sync",
      prefix: "vorma-settings-sync-",
      env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, VORMA_SYNC_BASE: server.base },
      events: ["sync:status"],
    });
  });
  after(async () => {
    await rig?.close().catch(() => {});
    await keyring?.stop();
    await other?.close().catch(() => {});
    await server?.stop();
  });

  test("Enable sync where another computer already syncs founds a group of this computer's own", async () => {
    const { page } = rig;
    assert.equal(await page.invoke("sync_available"), true);
    await openTab(page, "Sync");
    await page.getByTestId("sync-off").waitFor();
    await page.getByRole("button", { name: "Enable sync" }).click();

    const devices = page.getByTestId("sync-devices");
    await devices.getByRole("button", { name: "Add a computer" }).waitFor({ timeout: 30_000 });
    const status = await page.invoke("sync_status");
    assert.deepEqual(
      status.devices.map((d) => d.isThisDevice),
      [true],
      "this computer alone in its group",
    );
    assert.equal(await page.getByTestId("join-sheet").count(), 0);
    // The other computer's group is untouched: it is still alone in it.
    await statusWhen(other, "alone in its group", (s) => s.devices.length === 1);
    await saveScreenshot(page, "settings-sync-enabled");
    assert.deepEqual(page.errors, []);
  });
});
