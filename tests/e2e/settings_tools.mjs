// What the settings view's browser tests share: the program onboarded in a
// home of its own with its main page listening to settings events, the
// settings.json it writes there, the merge rule settings_set applies to a
// partial, the view opened at a tab, and the settings:changed events heard
// since a mark.
//
//   let rig;
//   let page;
//   before(async () => {
//     rig = await startSettingsRig({ name: "settings-general", prefix: "vorma-settings-general-" });
//     ({ page } = rig);
//   });
//   after(() => rig?.close());
//
//   test("Start hidden writes its key alone", async () => {
//     await openTab(page, "General");
//     const flip = () => page.getByRole("switch", { name: "Start hidden" }).click();
//     await writesExactly(page, rig.place, "Start hidden", flip, { startHidden: !readSettings(rig.place).startHidden });
//   });
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { completeOnboarding, isPageChannel, launchBrowser, startProgram, temporaryHome } from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

/** The settings document's file in `place` (from temporaryHome). */
export function settingsPath(place) {
  return path.join(place.dirs.XDG_DATA_HOME, "vorma/settings.json");
}

/** The settings document as the program last wrote it in `place`. */
export function readSettings(place) {
  return JSON.parse(fs.readFileSync(settingsPath(place), "utf8"));
}

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);

/** `base` with `partial` applied as settings_set applies it: objects merge key by key, anything else is replaced. */
export function mergedSettings(base, partial) {
  const out = { ...base };
  for (const [key, value] of Object.entries(partial))
    out[key] = isObject(value) && isObject(base[key]) ? mergedSettings(base[key], value) : value;
  return out;
}

/**
 * The program onboarded with `settings` in `place` (a fresh temporaryHome(`prefix`) when not given),
 * started there as `name` with `env`, and its main page (library_tools' openListeningPage) listening
 * to `events`. `beforeStart(place)` runs once the onboarding run has ended; `openIn(browser)` answers
 * the browser or context the page opens in; `servers` (each with `close()`) are what else the run
 * uses. Answers { place, browser, program, page, close }; a start that fails ends what it started.
 * `close()` closes the page, stops the program, closes the browser and the servers and removes the
 * home (kept with $VORMA_E2E_KEEP_HOME), then fails unless the program exited with 0.
 */
export async function startSettingsRig({
  name,
  prefix = "vorma-settings-",
  place = temporaryHome(prefix),
  settings = {},
  env = {},
  events = ["settings:changed"],
  beforeStart = () => {},
  openIn = (browser) => browser,
  servers = [],
} = {}) {
  const rig = { place, browser: null, program: null, page: null };
  const end = async () => {
    await rig.page?.close().catch(() => {});
    const outcome = await rig.program?.stop().then(
      (code) => ({ code }),
      (error) => ({ error }),
    );
    await rig.browser?.close();
    for (const server of servers) await server.close();
    if (!process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
    return outcome;
  };
  rig.close = async () => {
    const outcome = await end();
    if (outcome?.error) throw outcome.error;
    if (outcome) assert.equal(outcome.code, 0, "the program exits cleanly");
  };
  try {
    rig.browser = await launchBrowser();
    await completeOnboarding(rig.browser, place, settings);
    await beforeStart(place);
    rig.program = await startProgram({ name, place, env });
    rig.page = await openListeningPage(await openIn(rig.browser), rig.program.url, events);
  } catch (error) {
    await end().catch(() => {});
    throw error;
  }
  return rig;
}

/** The settings view's content while it shows `tab`. */
export function tabContent(page, tab) {
  return page.locator(`[data-testid="settings-content"][data-tab="${tab}"]`);
}

/** Waits until the settings view shows `tab`. */
export function waitForTab(page, tab, timeout = 15_000) {
  return tabContent(page, tab).waitFor({ timeout });
}

/** Opens the settings view at `tab` the way the tray and notification cards open it, and waits for the tab. */
export async function openTab(page, tab) {
  await page.invoke("settings_open", { tab });
  await waitForTab(page, tab);
}

/** Where the page's heard events end now: the `from` of changesSince and waitForChange. */
export async function mark(page) {
  return (await page.heard()).length;
}

/** The settings:changed events the page heard since `from` (a mark). */
export async function changesSince(page, from) {
  return (await page.heard()).slice(from).filter((h) => h.event === "settings:changed");
}

/** Waits for a settings:changed heard since `from`, the result of `what`; answers those heard so far. */
export function waitForChange(page, from, what) {
  return waitFor(`settings:changed after ${what}`, async () => {
    const heard = await changesSince(page, from);
    return heard.length > 0 ? heard : null;
  });
}

/**
 * Waits until settings.json in `place`, read once a settings:changed since `from` is heard, passes
 * `check` (one action may write more than once); answers the document.
 */
export function writtenSince(page, place, from, what, check) {
  return waitFor(what, async () => {
    if ((await changesSince(page, from)).length === 0) return null;
    const document = readSettings(place);
    return check(document) ? document : null;
  });
}

/**
 * Runs `act` and checks that settings.json in `place`, once a settings:changed is heard, holds the
 * document from before with exactly `partial` merged into it.
 */
export async function writesExactly(page, place, what, act, partial) {
  const before = readSettings(place);
  const from = await mark(page);
  await act();
  await waitForChange(page, from, what);
  const expected = mergedSettings(before, partial);
  const matches = () => {
    try {
      return isDeepStrictEqual(readSettings(place), expected);
    } catch {
      return false; // read between the program's write and its rename
    }
  };
  // The event may come before the file is renamed into place: give the file a
  // moment, one a loaded machine's writer thread also meets.
  await waitFor(`${what} in settings.json`, matches, 20_000).catch(() => {});
  assert.deepEqual(readSettings(place), expected, what);
}

/**
 * A page whose channel's invokes are recorded (`page.invokes`) from its first
 * frame on; `page.invoke(cmd, args)` sends one.
 */
export async function openInvokeLogPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.invokes = [];
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  page.on("websocket", (socket) => {
    if (!isPageChannel(page, socket)) return;
    socket.on("framesent", ({ payload }) => {
      const frame = JSON.parse(String(payload));
      if (frame.t === "invoke") page.invokes.push({ cmd: frame.cmd, args: frame.args });
    });
  });
  await page.goto(url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  page.invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}
