// The Summaries and Dictation tabs of the settings view in the built program:
// each plain control writes exactly its partial to settings.json (checked
// after settings:changed), and prompts are added, edited as you type and
// deleted through the real collection commands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";
import { missingXClient, startXClient, X_CLIENT_APP } from "./x_client.mjs";
import { changesSince, mark, openTab, readSettings, startSettingsRig, tabContent, writesExactly } from "./settings_tools.mjs";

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

describe("the Summaries and Dictation tabs", { skip: missingPrerequisite(), timeout: 240_000 }, () => {
  let rig;
  let page;

  const settingsFile = () => readSettings(rig.place);
  const content = (tab) => tabContent(page, tab);
  const section = (tab, title) => content(tab).getByRole("region", { name: title });
  /** Runs `act` and checks that settings.json then holds the old document with exactly `partial` applied. */
  const writes = (what, act, partial) => writesExactly(page, rig.place, what, act, partial);

  // Within the open settings view, a tab is chosen from the tab column.
  async function chooseTab(tab) {
    await page.locator(`[data-testid="settings-tab-${tab}"]`).click();
    await content(tab).waitFor();
  }

  before(async () => {
    rig = await startSettingsRig({ name: "settings_summaries", prefix: "vorma-settings-summaries-", settings: startSettings });
    ({ page } = rig);
    await openTab(page, "Summaries");
  });
  after(() => rig?.close());

  test("each plain control of Summaries writes exactly its partial", async () => {
    await chooseTab("Summaries");
    const tab = content("Summaries");
    const toggles = [
      ["Summarise recordings when they end", { autoSummarize: true }],
      ["Generate chapters when summarising", { generateChapters: true }],
      ["Generate action points when summarising", { generateActionPoints: true }],
      ["Open meetings on the Summary tab", { preferSummaryTabWhenAvailable: true }],
    ];
    for (const [label, partial] of toggles)
      await writes(label, () => tab.getByRole("switch", { name: label, exact: true }).click(), partial);
    await writes(
      "the default model",
      () => section("Summaries", "Default model").getByRole("radio", { name: /Work/ }).click(),
      { llm: { summaryProfileId: OTHER } },
    );
    await saveScreenshot(page, "settings-summaries");
  });

  test("a summary prompt is added and chosen, edited as typed, and deleted", async () => {
    await chooseTab("Summaries");
    const list = section("Summaries", "Default prompt");
    const from = await mark(page);
    await list.getByRole("button", { name: "New prompt" }).click();
    const prompt = await waitFor("the new prompt", () => settingsFile().llm.prompts?.find((p) => p.name === "New prompt"));
    assert.deepEqual({ ...prompt, id: undefined }, { id: undefined, name: "New prompt", body: "", kind: "summary" });
    await waitFor("the new prompt chosen", () => settingsFile().llm.summaryPromptId === prompt.id);
    assert.ok((await changesSince(page, from)).length > 0);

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
    await chooseTab("Dictation");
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
      await writes(label, () => tab.getByRole("switch", { name: label }).click(), { [key]: !on });
    }
    // A clean-up profile is already set: turning clean-up on writes only the switch.
    await writes("clean-up", () => tab.getByRole("switch", { name: "Clean up dictation with AI" }).click(), { dictationCleanupEnabled: true });
    await writes(
      "the clean-up profile",
      () => section("Dictation", "Cleanup").getByRole("radio", { name: /Work/ }).click(),
      { dictationCleanupProfileId: OTHER },
    );

    const choose = async (label, option) => {
      await tab.getByRole("combobox", { name: label }).click();
      await page.getByRole("option", { name: option, exact: true }).click();
    };
    await writes("the appearance", () => choose("Appearance", "Streamlined"), { dictationPanelMode: "streamlined" });
    await writes("the retention", () => choose("Auto-delete after", "30 days"), { dictationRetentionDays: 30 });
    await writes("no retention", () => choose("Auto-delete after", "Never"), { dictationRetentionDays: null });

    // The test PulseAudio daemon's microphone is offered beside "Same as transcription".
    const devices = await page.invoke("audio_list_input_devices", { showAll: false });
    assert.ok(devices.length > 0, "the test daemon offers no microphone");
    await writes("the dictation microphone", () => choose("Microphone input", devices[0].name), {
      selectedDictationMicDeviceUID: devices[0].deviceUid,
    });
    await writes("the same microphone as meetings", () => choose("Microphone input", "Same as transcription"), {
      selectedDictationMicDeviceUID: null,
    });

    await writes(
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
    await chooseTab("Dictation");
    const box = section("Dictation", "Replacements");
    await writes("an added replacement", () => box.getByRole("button", { name: "Add replacement" }).click(), {
      dictationReplacements: [{ from: "", to: "" }],
    });
    await box.getByRole("textbox", { name: "When I say…" }).fill("my email");
    await box.getByRole("textbox", { name: "…write this" }).fill("ana@example.com");
    await writes("the edited replacement", () => box.getByRole("textbox", { name: "…write this" }).blur(), {
      dictationReplacements: [{ from: "my email", to: "ana@example.com" }],
    });
    await writes("the last replacement removed", () => box.getByRole("button", { name: "Remove replacement" }).click(), {
      dictationReplacements: [],
    });
  });

  test("a per-app override is added from the running apps", async (t) => {
    // An application with a window on the test display to choose.
    const missing = missingXClient();
    if (missing) return t.skip(missing);
    const client = await startXClient();
    t.after(() => client.stop());
    await chooseTab("Dictation");
    const box = section("Dictation", "Per-app overrides");
    await box.getByRole("button", { name: "Add override" }).click();
    const search = box.getByRole("textbox", { name: "Search running apps…" });
    await search.focus();
    const first = box.getByRole("option").first();
    await first.waitFor();
    const appName = (await first.innerText()).trim();
    assert.equal(appName, X_CLIENT_APP);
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
