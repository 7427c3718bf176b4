// The dictation history in the main window: empty, it shows the dictation
// hotkey; two dictations of fixture speech into a small X client (with
// `dictation_toggle` and a tone the fixture recogniser hears as words) are
// listed under "Today"; "Copy" puts a row's text on the desktop's clipboard,
// where the X client reads it; "Delete dictation" removes a row; and "Clear
// all" clears only on a second click within 4 s. The dictation window's page
// shows the second dictation's card from its start to its commit and asks
// for the window to be shown.
//
// The copy goes through the web view's own clipboard, which is the desktop's
// only in a browser with a window: this file runs chromium with one on the
// test X display instead of headless.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";
import {
  completeOnboarding,
  findChromium,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { installFixtureModels } from "./models.mjs";
import { playVoices, waitFor } from "./recording_tools.mjs";
import { DICTATION_TONE, missingDictationRig } from "./dictation_tools.mjs";
import { decoded, startXClient } from "./x_client.mjs";

const CLIENT_TEXT = "the client's own words";
const HOTKEY = "CommandOrControl+Alt+D";

const skip = missingDictationRig();

/** Debian's chromium in a window on the test display, so that its clipboard is the desktop's. */
function launchWindowedBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    headless: false,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
}

describe("the dictation history", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-dictation-history-");
  let browser;
  let program;
  let page;
  let client;

  const invoke = (cmd, args = {}) => page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  const rows = () => page.locator('[data-testid="dictation-row"]');

  before(async () => {
    installFixtureModels(place);
    browser = await launchWindowedBrowser();
    await completeOnboarding(browser, place, {
      asrModelVersion: "v2",
      dictationAutoPaste: true,
      dictationRestoreClipboard: true,
      dictationSoundEnabled: false,
      dictationHotkey: HOTKEY,
    });
    client = await startXClient({ text: CLIENT_TEXT });
    program = await startProgram({ name: "dictation_history", place });
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: program.origin });
    await waitFor("the models", () => invoke("engine_get_models_ready"), 60_000);
    // What the dictation driver reported: commits, and partials with words.
    await page.evaluate(async () => {
      window.__dictation = { started: 0, committed: 0, words: 0 };
      await window.__vorma.listen("dictation:event", (e) => {
        if (e?.type === "started") window.__dictation.started += 1;
        if (e?.type === "committed") window.__dictation.committed += 1;
        if (e?.type === "partial" && `${e.settled} ${e.live}`.trim() !== "") window.__dictation.words += 1;
      });
    });
  });

  after(async () => {
    client?.stop();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** Toggles on, plays the tone into the microphone, toggles off, and waits for the commit. */
  async function dictate(name) {
    const heard = () => page.evaluate(() => window.__dictation);
    const before = await heard();
    client.send("focus");
    assert.equal(await invoke("dictation_toggle"), null);
    await waitFor(`${name}: started`, async () => (await heard()).started > before.started);
    await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, `${name}.raw`), [DICTATION_TONE]);
    await waitFor(`${name}: a partial with words`, async () => (await heard()).words > before.words);
    assert.equal(await invoke("dictation_toggle"), null);
    await waitFor(`${name}: committed`, async () => (await heard()).committed > before.committed, 30_000);
    await waitFor(`${name}: the client's clipboard back`, async () => decoded(await client.ask("clipboard-text")) === CLIENT_TEXT);
  }

  test("the empty history shows the dictation hotkey", async () => {
    await page.locator('[data-testid="rail-item-dictations"]').click();
    const hotkey = page.locator('[data-testid="dictations-hotkey"]');
    await hotkey.waitFor({ timeout: 15_000 });
    assert.equal((await hotkey.textContent()).replace(/\s+/g, " "), "Press Ctrl+Alt+D in any app to dictate");
    await saveScreenshot(page, "dictation-history-empty");
  });

  /** The dictation window's page: the card states it drew and the commands it sent. */
  async function openDictationWindow() {
    // The program makes the panel's window at its first dictation.
    const panel = await browser.newPage();
    panel.sent = [];
    panel.on("websocket", (socket) =>
      socket.on("framesent", ({ payload }) => {
        const frame = JSON.parse(String(payload));
        if (frame.t === "invoke") panel.sent.push(frame.cmd);
      }),
    );
    await panel.goto(`${program.origin}/index.html?window=dictation&label=dictation&token=${program.token}`);
    await panel.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await panel.evaluate(() => {
      window.__cards = [];
      new MutationObserver(() => {
        const card = document.querySelector('[data-testid="dictation-card"]');
        const seen = card && { state: card.dataset.state, text: card.querySelector('[data-testid="dictation-text"]')?.textContent };
        const last = window.__cards.at(-1);
        if (seen && (seen.state !== last?.state || seen.text !== last?.text)) window.__cards.push(seen);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    return panel;
  }

  test("dictations of fixture speech are listed under Today; the dictation window drew the second", async () => {
    await dictate("first");
    const panel = await openDictationWindow();
    // It listens before it catches up: once it asked for the controls, it hears the events.
    await waitFor("the panel's catch-up", () => panel.sent.includes("dictation_active_controls"));
    await dictate("second");
    const cards = await waitFor("the panel's committed card", async () => {
      const seen = await panel.evaluate(() => window.__cards);
      return seen.some((c) => c.state === "committed") ? seen : null;
    });
    assert.equal(cards[0].state, "started");
    const committed = cards.find((c) => c.state === "committed");
    assert.ok(committed.text.trim() !== "" && committed.text !== "…", `the committed card read ${committed.text}`);
    assert.ok(panel.sent.includes("dictation_reveal_panel"), `the panel sent ${panel.sent.join(", ")}`);
    await panel.close();
    const stored = await invoke("db_list_dictations");
    assert.equal(stored.length, 2);
    await waitFor("two rows", async () => (await rows().count()) === 2);
    const group = page.locator('[data-testid="dictation-group"]');
    assert.equal(await group.count(), 1);
    assert.match(await group.textContent(), /^Today\s*2$/);
    const shown = await rows().locator('[data-testid="dictation-text"]').allTextContents();
    assert.deepEqual(shown, stored.map((d) => (d.cleanedText ?? d.text).trim()));
    await saveScreenshot(page, "dictation-history-today");
  });

  test("Copy puts the row's text on the desktop's clipboard", async () => {
    const row = rows().first();
    const text = await row.locator('[data-testid="dictation-text"]').textContent();
    await row.hover();
    await row.getByRole("button", { name: "Copy", exact: true }).click();
    await row.getByRole("button", { name: "Copied" }).waitFor({ timeout: 5_000 });
    await waitFor("the copied text on the X clipboard", async () => decoded(await client.ask("clipboard-text")) === text);
  });

  test("Delete dictation removes its row", async () => {
    const row = rows().first();
    const id = await row.getAttribute("data-dictation-id");
    await row.hover();
    await row.getByRole("button", { name: "Delete dictation" }).click();
    await waitFor("one row left", async () => (await rows().count()) === 1);
    const left = await invoke("db_list_dictations");
    assert.deepEqual(left.map((d) => d.id).includes(id), false);
    assert.equal(left.length, 1);
  });

  test("Clear all needs a second click within 4 s", async () => {
    const clear = page.getByRole("button", { name: "Clear all", exact: true });
    await clear.click();
    const armedAt = Date.now();
    const confirm = page.getByRole("button", { name: "Click to confirm" });
    await confirm.waitFor({ timeout: 2_000 });
    // Left alone, it disarms after 4 s and the history stays.
    await clear.waitFor({ timeout: 8_000 });
    assert.ok(Date.now() - armedAt >= 3_500, "the confirmation lapsed early");
    assert.equal((await invoke("db_list_dictations")).length, 1);
    await clear.click();
    await confirm.click();
    await page.locator('[data-testid="dictations-empty"]').waitFor({ timeout: 15_000 });
    assert.deepEqual(await invoke("db_list_dictations"), []);
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });
});
