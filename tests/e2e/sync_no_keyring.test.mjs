// Sync on a computer whose keyring (the Secret Service on the session bus)
// cannot be reached: the usual case of the browser shell without a desktop
// session. Where sync was never turned on, the Sync tab shows sync as off,
// the scheduler's ticks stay quiet and the keyring problem is logged once;
// turning sync on says that the keyring is out of reach. Where sync was on,
// the status says the same instead of the generic failure.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { missingPrerequisite, saveScreenshot, temporaryHome } from "./harness.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";
import { missingSyncRig, startComputer, startSyncServer, statusWhen } from "./sync_tools.mjs";

const KEYRING_TEXT =
  "Sync can't reach this computer's keyring, which holds its sync key. Make sure the keyring is running and unlocked, then try again.";
const GENERIC_TEXT = "Something went wrong with sync. Try again.";
// The first tick runs 10 s after the start; a few seconds more let it finish.
const FIRST_TICK_MS = 15_000;

// After a failed tick the next one comes a minute later.
const IDLE_WAIT_MS = 60_000;

const sleepUntil = (at) => new Promise((resolve) => setTimeout(resolve, Math.max(0, at - Date.now())));

// A session bus address where nothing listens.
const nowhere = (home) => `unix:path=${path.join(home, "no-session-bus")}`;

const linesWith = (output, pattern) => output.split("\n").filter((line) => pattern.test(line));

describe("sync without a reachable keyring", { skip: missingPrerequisite(), timeout: 300_000 }, () => {
  describe("on a computer that never turned sync on", () => {
    let rig;
    let page;
    let started;

    before(async () => {
      const place = temporaryHome("vorma-sync-no-keyring-");
      rig = await startSettingsRig({
        name: "sync-no-keyring",
        place,
        events: ["sync:status"],
        env: { DBUS_SESSION_BUS_ADDRESS: nowhere(place.home) },
      });
      ({ page } = rig);
      started = Date.now();
    });
    after(() => rig?.close());

    test("the Sync tab shows sync as off and the log names the keyring once", async () => {
      await openTab(page, "Sync");
      const off = page.getByTestId("sync-off");
      await off.waitFor();
      assert.equal(await page.getByTestId("sync-status").count(), 0, "no active panel");
      assert.equal(await page.getByText("Stop syncing on this computer").count(), 0);
      assert.equal(await page.getByText(GENERIC_TEXT).count(), 0);
      const status = await page.invoke("sync_status");
      assert.equal(status.state, "off");
      assert.equal(status.problem, null);

      // Let the scheduler tick: it finds sync off and says nothing.
      await sleepUntil(started + FIRST_TICK_MS);
      assert.equal((await page.invoke("sync_status")).state, "off");
      const output = rig.program.output();
      assert.deepEqual(linesWith(output, /tick_failed|status_failed/), []);
      assert.equal(linesWith(output, /read device key/).length, 1, output);
      assert.equal(linesWith(output, /Secret Service unreachable/).length, 1, output);
      await saveScreenshot(page, "sync-no-keyring-off");

      // Turning sync on needs the keyring, and the tab says so.
      await off.getByRole("button", { name: "Enable sync" }).click();
      await off.getByRole("alert").filter({ hasText: KEYRING_TEXT }).waitFor();
      assert.equal((await page.invoke("sync_status")).state, "off");
    });
  });

  describe("on a computer where sync was on", { skip: missingSyncRig() }, () => {
    let server;
    let computer;
    // Read at every start of the program: the keyring is taken away before the second.
    const env = {};

    before(async () => {
      server = await startSyncServer();
      computer = await startComputer("keyring-gone", server, { env });
    });
    after(async () => {
      await computer?.close();
      await server?.stop();
    });

    test("the status says the keyring is out of reach, logged once", async () => {
      assert.equal(await computer.channel.invoke("sync_turn_on", { deviceName: "Desk K" }), "started");
      await statusWhen(computer, "with sync on", (status) => status.devices.length === 1);
      await computer.stopProgram();

      env.DBUS_SESSION_BUS_ADDRESS = nowhere(computer.place.home);
      await computer.startProgram();
      const started = Date.now();
      const status = await statusWhen(computer, "naming the keyring", (s) => s.problem === KEYRING_TEXT);
      assert.equal(status.state, "error");
      assert.deepEqual(status.problems, [KEYRING_TEXT]);

      // Two ticks fail the same way: the log says it once.
      await sleepUntil(started + FIRST_TICK_MS + IDLE_WAIT_MS);
      const output = computer.program.output();
      assert.equal(linesWith(output, /tick_failed err=sync: read device key/).length, 1, output);
      assert.deepEqual(linesWith(output, /status_failed/), []);
      assert.equal((await computer.channel.invoke("sync_status")).problem, KEYRING_TEXT);
    });
  });
});
