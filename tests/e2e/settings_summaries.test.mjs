// The Summaries and Dictation tabs of the settings view in the built program:
// each plain control writes exactly its partial to settings.json (checked
// after settings:changed), and prompts are added, edited as you type and
// deleted through the real collection commands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { completeOnboarding, launchBrowser, missingPrerequisite, saveScreenshot, skipIfPending, startProgram, temporaryHome } from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const FAKE = "b2c3d4e5-0000-4000-8000-000000000001";
const OTHER = "b2c3d4e5-0000-4000-8000-000000000002";

const startSettings = {
  autoSummarize: false,
  generateChapters: false,
  generateActionPoints: false,
  preferSummaryTabWhenAvailable: false,
  dictationAutoPaste: true,
  dictationRestoreClipboard: false,
  dictationCleanupEnabled: false,
  dictationCleanupProfileId: FAKE,
  llm: {
    profiles: [
      { id: FAKE, name: "Fake model", provider: "custom", model: "fake-1", baseUrl: "http://127.0.0.1:9/v1" },
      { id: OTHER, name: "Work", provider: "openAi", model: null, baseUrl: null },
    ],
    summaryProfileId: FAKE,
  },
};

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
/** The document after a partial: objects merge key by key, anything else is replaced. */
function merged(doc, partial) {
  const out = { ...doc };
  for (const [key, value] of Object.entries(partial))
    out[key] = isObject(value) && isObject(doc[key]) ? merged(doc[key], value) : value;
  return out;
}

describe("the Summaries and Dictation tabs", { skip: missingPrerequisite(), timeout: 240_000 }, () => {
  let browser;
  let place;
  let program;
  let page;

  const settingsFile = () => JSON.parse(fs.readFileSync(path.join(place.dirs.XDG_DATA_HOME, "vorma/settings.json"), "utf8"));
  const changes = async () => (await page.heard()).filter((h) => h.event === "settings:changed").length;
  const content = (tab) => page.locator(`[data-testid="settings-content"][data-tab="${tab}"]`);
  const section = (tab, title) => content(tab).getByRole("region", { name: title });

  async function openTab(tab) {
    await page.locator(`[data-testid="settings-tab-${tab}"]`).click();
    await content(tab).waitFor();
  }

  /** Runs `act` and checks that settings.json then holds the old document with exactly `partial` applied. */
  async function writesExactly(what, act, partial) {
    const before = settingsFile();
    const from = await changes();
    await act();
    await waitFor(`settings:changed after ${what}`, async () => (await changes()) > from);
    const expected = merged(before, partial);
    await waitFor(`${what} in settings.json`, () => JSON.stringify(settingsFile()) === JSON.stringify(expected), 5_000).catch(() => {});
    assert.deepEqual(settingsFile(), expected, what);
  }

  before(async () => {
    browser = await launchBrowser();
    place = temporaryHome("vorma-settings-summaries-");
    await completeOnboarding(browser, place, startSettings);
    program = await startProgram({ name: "settings_summaries", place });
    page = await openListeningPage(browser, program.url, ["settings:changed"]);
    await page.invoke("settings_open", { tab: "Summaries" });
    await content("Summaries").waitFor({ timeout: 15_000 });
  });

  after(async () => {
    await page?.close().catch(() => {});
    if (program) assert.equal(await program.stop(), 0, "the program exits cleanly");
    await browser?.close();
    if (place && !process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("each plain control of Summaries writes exactly its partial", async () => {
    await openTab("Summaries");
    const tab = content("Summaries");
    const toggles = [
      ["Summarise recordings when they end", { autoSummarize: true }],
      ["Generate chapters when summarising", { generateChapters: true }],
      ["Generate action points when summarising", { generateActionPoints: true }],
      ["Open meetings on the Summary tab", { preferSummaryTabWhenAvailable: true }],
    ];
    for (const [label, partial] of toggles)
      await writesExactly(label, () => tab.getByRole("switch", { name: label, exact: true }).click(), partial);
    await writesExactly(
      "the default model",
      () => section("Summaries", "Default model").getByRole("radio", { name: /Work/ }).click(),
      { llm: { summaryProfileId: OTHER } },
    );
    await saveScreenshot(page, "settings-summaries");
  });

  test("a summary prompt is added and chosen, edited as typed, and deleted", async () => {
    await openTab("Summaries");
    const list = section("Summaries", "Default prompt");
    const before = await changes();
    await list.getByRole("button", { name: "New prompt" }).click();
    const prompt = await waitFor("the new prompt", () => settingsFile().llm.prompts?.find((p) => p.name === "New prompt"));
    assert.deepEqual({ ...prompt, id: undefined }, { id: undefined, name: "New prompt", body: "", kind: "summary" });
    await waitFor("the new prompt chosen", () => settingsFile().llm.summaryPromptId === prompt.id);
    assert.ok((await changes()) > before);

    // Opened at once: its body is saved a moment after typing stops.
    await list.getByRole("textbox", { name: "Prompt", exact: true }).fill("Write brief notes.");
    await waitFor("the body saved", () => settingsFile().llm.prompts.find((p) => p.id === prompt.id)?.body === "Write brief notes.");
    await list.getByRole("textbox", { name: "Prompt name" }).fill("Brief");
    await list.getByRole("textbox", { name: "Prompt name" }).blur();
    await waitFor("the name saved", () => settingsFile().llm.prompts.find((p) => p.id === prompt.id)?.name === "Brief");

    await list.getByRole("button", { name: "Delete Brief" }).click();
    await waitFor("the prompt gone", () => !settingsFile().llm.prompts.some((p) => p.id === prompt.id));
    // The back end clears the choice of a deleted prompt: the built-in one is chosen again.
    assert.equal(settingsFile().llm.summaryPromptId ?? null, null);
    await waitFor("the built-in prompt chosen", () => list.getByRole("radio", { name: "Use Default" }).isChecked());
  });

  test("each plain control of Dictation writes exactly its partial", async () => {
    await openTab("Dictation");
    const tab = content("Dictation");
    const toggles = [
      ["Play a sound when dictation starts and stops", "dictationSoundEnabled"],
      ["Mute other audio while dictating", "dictationMuteOutput"],
      ["Mute your mic in meetings while dictating", "dictationMuteMeetingMic"],
      ["Refocus the app you last dictated into", "dictationStickyTarget"],
      ["Restore the clipboard after a dictation is pasted", "dictationRestoreClipboard"],
      ["Auto-paste dictation into the focused app", "dictationAutoPaste"],
    ];
    for (const [label, key] of toggles) {
      const on = settingsFile()[key] === true;
      await writesExactly(label, () => tab.getByRole("switch", { name: label }).click(), { [key]: !on });
    }
    // A clean-up profile is already set: turning clean-up on writes only the switch.
    await writesExactly("clean-up", () => tab.getByRole("switch", { name: "Clean up dictation with AI" }).click(), { dictationCleanupEnabled: true });
    await writesExactly(
      "the clean-up profile",
      () => section("Dictation", "Cleanup").getByRole("radio", { name: /Work/ }).click(),
      { dictationCleanupProfileId: OTHER },
    );

    const choose = async (label, option) => {
      await tab.getByRole("combobox", { name: label }).click();
      await page.getByRole("option", { name: option, exact: true }).click();
    };
    await writesExactly("the appearance", () => choose("Appearance", "Streamlined"), { dictationPanelMode: "streamlined" });
    await writesExactly("the retention", () => choose("Auto-delete after", "30 days"), { dictationRetentionDays: 30 });
    await writesExactly("no retention", () => choose("Auto-delete after", "Never"), { dictationRetentionDays: null });

    // The test PulseAudio daemon's microphone is offered beside "Same as transcription".
    const devices = await page.invoke("audio_list_input_devices", { showAll: false });
    assert.ok(devices.length > 0, "the test daemon offers no microphone");
    await writesExactly("the dictation microphone", () => choose("Microphone input", devices[0].name), {
      selectedDictationMicDeviceUID: devices[0].deviceUid,
    });
    await writesExactly("the same microphone as meetings", () => choose("Microphone input", "Same as transcription"), {
      selectedDictationMicDeviceUID: null,
    });

    await writesExactly(
      "the dictation hotkey",
      async () => {
        await tab.getByRole("button", { name: "Dictation hotkey" }).focus();
        await page.keyboard.press("F9");
      },
      { dictationHotkey: "F9" },
    );
    await saveScreenshot(page, "settings-dictation");
  });

  test("replacements are written when added and when a field is left", async () => {
    await openTab("Dictation");
    const box = section("Dictation", "Replacements");
    await writesExactly("an added replacement", () => box.getByRole("button", { name: "Add replacement" }).click(), {
      dictationReplacements: [{ from: "", to: "" }],
    });
    await box.getByRole("textbox", { name: "When I say…" }).fill("my email");
    await box.getByRole("textbox", { name: "…write this" }).fill("ana@example.com");
    await writesExactly("the edited replacement", () => box.getByRole("textbox", { name: "…write this" }).blur(), {
      dictationReplacements: [{ from: "my email", to: "ana@example.com" }],
    });
    await writesExactly("the last replacement removed", () => box.getByRole("button", { name: "Remove replacement" }).click(), {
      dictationReplacements: [],
    });
  });

  test("a per-app override is added from the running apps", async (t) => {
    if (await skipIfPending(t, page, "dictation_list_running_apps")) return;
    await openTab("Dictation");
    const box = section("Dictation", "Per-app overrides");
    await box.getByRole("button", { name: "Add override" }).click();
    const search = box.getByRole("textbox", { name: "Search running apps…" });
    await search.focus();
    const first = box.getByRole("option").first();
    await first.waitFor();
    const appName = (await first.innerText()).trim();
    await first.click();
    await box.getByRole("button", { name: "Save" }).click();
    const added = await waitFor("the override", () => settingsFile().dictationAppOverrides?.[0]);
    assert.equal(added.apps[0].appName, appName);
    assert.deepEqual(
      [added.cleanupEnabled, added.cleanupProfileId, added.cleanupPromptId, added.autoPaste],
      [null, null, null, null],
    );
  });
});
