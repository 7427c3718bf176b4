// Start-up from an empty home: the data folders and the library appear, the
// front end is sent through the onboarding, and once onboarding is completed
// the next start opens the application. A folder that cannot be made stops
// the start with status 101 before any library is opened. The library is
// built while the toolkit starts: a toolkit that cannot start still lets it
// finish.
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  launchBrowser,
  missingPrerequisite,
  openPage,
  spawnProgram,
  startProgram,
  temporaryHome,
} from "./harness.mjs";

const skip = missingPrerequisite();

// The native boot marks in the order a start records them. The state is built
// beside the toolkit's start and the window, so its marks are an order of their own.
const HOOK_MARKS = [
  "main", "builder_start", "plugins_added", "app_built", "run", "setup_start", "window_created",
  "state_joined", "state_managed", "services_start", "services_download", "services_engine",
  "services_retention", "services_done", "tray", "hotkeys", "setup_spawned", "setup_done",
];
const STATE_MARKS = [
  "state_secret_store", "state_db", "state_settings", "state_engine", "state_matchers",
  "state_permissions", "state_capabilities", "state_done",
];

function nativeMarks(log) {
  return [...log.matchAll(/\[PERF\] src=native mark=(\w+)/g)].map((m) => m[1]);
}

function assertOrder(marks, expected) {
  assert.deepEqual(marks.filter((m) => expected.includes(m)), expected);
}

async function bootMode(browser, program) {
  const page = await openPage(browser, program.url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  const mode = await page.evaluate(() => window.__vorma.invoke("boot_get_mode"));
  // The main window shows the onboarding or the home view, whichever the mode asks.
  const view = page.locator('[data-testid="onboarding-view"], [data-testid="home-view"]');
  await view.first().waitFor({ state: "attached", timeout: 15_000 });
  const shown = await view.first().getAttribute("data-testid");
  return { page, mode, shown };
}

describe("start-up", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-boot-");
  const dataDir = path.join(place.dirs.XDG_DATA_HOME, "vorma");
  let browser;

  after(async () => {
    await browser?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a first start makes the library and asks for onboarding; the next one opens the app", async () => {
    browser = await launchBrowser();
    const first = await startProgram({ name: "boot-first", place });
    const { page, mode, shown } = await bootMode(browser, first);
    assert.equal(mode, "onboarding");
    assert.equal(shown, "onboarding-view");
    for (const folder of ["audio", "media", "voicerefs"])
      assert.ok(fs.statSync(path.join(dataDir, folder)).isDirectory(), folder);
    assert.ok(fs.existsSync(path.join(dataDir, "vorma.sqlite")));
    const marks = nativeMarks(first.output());
    assertOrder(marks, HOOK_MARKS);
    assertOrder(marks, STATE_MARKS);
    assert.ok(marks.indexOf("state_done") < marks.indexOf("state_joined"));

    await page.evaluate(() => window.__vorma.invoke("settings_set", { partial: { onboardingCompleted: true } }));
    await page.close();
    assert.equal(await first.stop(), 0);

    const second = await startProgram({ name: "boot-second", place });
    const again = await bootMode(browser, second);
    assert.equal(again.mode, "app");
    assert.equal(again.shown, "home-view");
    await again.page.close();
    assert.equal(await second.stop(), 0);
  });

  test("a data folder that cannot be made stops the start with status 101", async () => {
    const blocked = temporaryHome("vorma-blocked-");
    const data = path.join(blocked.dirs.XDG_DATA_HOME, "vorma");
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, "audio"), "a file where the audio folder belongs");
    try {
      const program = await startProgram({ name: "boot-blocked", place: blocked });
      const outcome = await program.exited;
      assert.equal(outcome.code, 101);
      assert.match(program.output(), /Failed to setup app: Failed to create audio directory: /);
      assert.equal(fs.existsSync(path.join(data, "vorma.sqlite")), false);
      await program.stop().catch(() => {});
    } finally {
      fs.rmSync(blocked.home, { recursive: true, force: true });
    }
  });

  test("a gtk start without a display ends with status 1 once the library is built", async () => {
    const place = temporaryHome("vorma-no-display-");
    try {
      const program = spawnProgram({
        place,
        env: { VORMA_SHELL: "gtk", DISPLAY: "", WAYLAND_DISPLAY: "" },
      });
      const outcome = await program.exited;
      assert.equal(outcome.code, 1);
      assert.match(program.output(), /GTK could not open the display/);
      // The build ran to its end: the library was not cut off mid-migration.
      assertOrder(nativeMarks(program.output()), STATE_MARKS);
      assert.ok(fs.existsSync(path.join(place.dirs.XDG_DATA_HOME, "vorma", "vorma.sqlite")));
    } finally {
      fs.rmSync(place.home, { recursive: true, force: true });
    }
  });
});
