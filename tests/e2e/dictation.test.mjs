// A dictation into another application on the test X display: with the
// fixture speech packs installed, `dictation_toggle`, a tone the fixture
// recogniser hears as words, and `dictation_toggle` again type the words (with
// the user's replacement applied) into a small X client that holds the focus
// and owns the clipboard; the dictation is stored with the client's name; the
// panel hears "committed" and the library's change; and the client's own
// clipboard (its text and HTML) comes back, marked as restored by dictation.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  launchBrowser,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { installFixtureModels } from "./models.mjs";
import { playVoices, waitFor } from "./recording_tools.mjs";
import { DICTATION_TONE, missingDictationRig } from "./dictation_tools.mjs";
import { decoded, startXClient, X_CLIENT_APP } from "./x_client.mjs";

const CLIENT_TEXT = "the client's own words";
const CLIENT_HTML = "<p>the client's <b>own</b> words</p>";
// What the user asked dictation to write instead of the words it hears.
const REPLACED = "Zetaflow";
const RESTORED_MARKER = "app.vorma.dictation.restored";


const skip = missingDictationRig();

async function openDictationPage(browser, url) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  await page.goto(url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await page.evaluate(async () => {
    window.__heard = [];
    for (const event of ["dictation:event", "db:invalidated"])
      await window.__vorma.listen(event, (payload) => window.__heard.push({ event, payload }));
  });
  page.heard = () => page.evaluate(() => window.__heard);
  page.invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.__vorma.invoke(c, a), [cmd, args]);
  return page;
}

const dictationEvent = (type) => (h) => h.event === "dictation:event" && h.payload?.type === type;

async function nextHeard(page, what, from, match, timeoutMs = 20_000) {
  return waitFor(what, async () => (await page.heard()).slice(from).find(match), timeoutMs);
}

describe("a dictation into the focused application", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-dictation-");
  let browser;
  let program;
  let page;
  let client;
  let heardWords = null;

  before(async () => {
    installFixtureModels(place);
    browser = await launchBrowser();
    // First a dictation without a replacement rule, to learn the words the
    // fixture recogniser hears in the tone.
    await completeOnboarding(browser, place, {
      asrModelVersion: "v2",
      dictationAutoPaste: true,
      dictationRestoreClipboard: true,
      dictationSoundEnabled: false,
    });
    client = await startXClient({ text: CLIENT_TEXT, html: CLIENT_HTML });
    program = await startProgram({ name: "dictation", place });
    page = await openDictationPage(browser, program.url);
    await waitFor("the models", () => page.invoke("engine_get_models_ready"), 60_000);
  });

  after(async () => {
    client?.stop();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** Toggles on, plays the tone into the microphone, toggles off; the "committed" event. */
  async function dictate(name) {
    const from = (await page.heard()).length;
    assert.equal(await page.invoke("dictation_toggle"), null);
    await nextHeard(page, `${name}: "started"`, from, dictationEvent("started"));
    await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, `${name}.raw`), [
      DICTATION_TONE,
    ]);
    await nextHeard(page, `${name}: a partial with words`, from, (h) =>
      dictationEvent("partial")(h) && `${h.payload.settled} ${h.payload.live}`.trim() !== "",
    );
    assert.equal(await page.invoke("dictation_toggle"), null);
    const committed = await nextHeard(page, `${name}: "committed"`, from, dictationEvent("committed"));
    return { from, committed: committed.payload };
  }

  test("the running applications list the client and never this program", async () => {
    const apps = await page.invoke("dictation_list_running_apps");
    assert.ok(
      apps.some((a) => a.appId === X_CLIENT_APP && a.appName === X_CLIENT_APP),
      `the client is missing from ${JSON.stringify(apps)}`,
    );
    assert.ok(!apps.some((a) => a.appId === "vorma"), "this program lists itself");
  });

  test("the words are typed into the client and stored with its name", async () => {
    const { from, committed } = await dictate("first");
    const pasted = decoded(await client.next("pasted "));
    assert.ok(pasted && pasted.trim() !== "", "nothing was pasted");
    heardWords = pasted.trim();
    assert.equal(committed.text, pasted);
    assert.equal(committed.destination, "app");
    assert.equal(committed.target, X_CLIENT_APP);
    await nextHeard(page, "db:invalidated for the dictation", from, (h) =>
      h.event === "db:invalidated" &&
      JSON.stringify(h.payload.domains) === JSON.stringify(["dictations", "insights"]),
    );
    const rows = await page.invoke("db_list_dictations");
    assert.equal(rows.length, 1);
    assert.equal(rows[0].text, heardWords);
    assert.equal(rows[0].targetApp, X_CLIENT_APP);
    assert.equal(rows[0].cleanedText, null);
  });

  test("the client's clipboard comes back with the restored marker", async () => {
    await waitFor("the client's text on the clipboard", async () =>
      decoded(await client.ask("clipboard-text")) === CLIENT_TEXT,
    );
    assert.equal(decoded(await client.ask("clipboard-html")), CLIENT_HTML);
    const targets = (await client.ask("clipboard-targets")).split(" ");
    assert.ok(targets.includes(RESTORED_MARKER), `no restored marker in ${targets.join(" ")}`);
  });

  test("a replacement rule changes what is typed; the row keeps the words heard", async (t) => {
    if (!heardWords) return t.skip("the first dictation typed nothing");
    await page.invoke("settings_set", {
      partial: { dictationReplacements: [{ from: heardWords, to: REPLACED }] },
    });
    client.send("focus");
    const { committed } = await dictate("second");
    const pasted = decoded(await client.next("pasted "));
    // The rule replaces the words; the punctuation after the last one stays.
    const expected = REPLACED + heardWords.match(/[^\p{L}\p{N}'-]*$/u)[0];
    assert.equal(pasted, expected);
    assert.equal(committed.text, expected);
    const rows = await page.invoke("db_list_dictations");
    assert.equal(rows.length, 2);
    assert.equal(rows[0].text, heardWords);
    assert.equal(rows[0].cleanedText, expected);
  });
});
