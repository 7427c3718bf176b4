// The General, Experimental, Transcription and Speakers tabs of the settings
// view, driven by clicks in the page: each plain control writes exactly its
// partial (the document in settings.json after settings:changed differs from
// the one before by that partial alone), the device selects list the test
// sound server's microphone and sinks, and the vocabulary chips and their
// aliases round-trip through db_set_global_vocabulary.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { hasTool, missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingTestPulse, waitFor } from "./recording_tools.mjs";
import { mark, openTab, readSettings, startSettingsRig, waitForChange, writesExactly } from "./settings_tools.mjs";

const skip = missingPrerequisite();
const noPulse = missingTestPulse(hasTool, ["VORMA_TEST_SYSTEM_SINK", "VORMA_TEST_MIC_SOURCE"]);

/** The choices after `current`, wrapping round, ending with `current` itself: each is a change. */
function cycle(current, choices) {
  const at = Math.max(0, choices.findIndex(([, value]) => value === current));
  return [...choices.slice(at + 1), ...choices.slice(0, at + 1)];
}

const sw = (name) => (page) => page.getByRole("switch", { name, exact: true }).click();
const segment = (name) => (page) => page.getByRole("button", { name, exact: true }).click();
const option = (select, name) => async (page) => {
  await page.getByRole("combobox", { name: select }).click();
  await page.getByRole("option", { name, exact: true }).click();
};

describe("settings: General, Experimental, Transcription and Speakers", { skip, timeout: 240_000 }, () => {
  let rig;
  let page;
  const onDisk = () => readSettings(rig.place);

  /** Drives one control and checks that settings.json changed by `partial` exactly. */
  const writes = (label, drive, partial) => writesExactly(page, rig.place, label, () => drive(page), partial);

  before(async () => {
    rig = await startSettingsRig({
      name: "settings-general",
      prefix: "vorma-settings-general-",
      settings: { asrModelVersion: "v2" },
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("each plain control of the General tab writes exactly its partial", async () => {
    await openTab(page, "General");
    const start = onDisk();
    const cases = [
      ["Launch at login", sw("Launch at login"), { launchAtLogin: !start.launchAtLogin }],
      ["Start hidden", sw("Start hidden"), { startHidden: !start.startHidden }],
      ["Use the call app's microphone", sw("Use the call app's microphone"), { useCallAppMic: !start.useCallAppMic }],
      ["Color scheme", segment("Dark"), { colorSchemePreference: "dark" }],
      ["Sidebar", segment("Always open"), { sidebarMode: "open" }],
      ["Sidebar back", segment("Expand on hover"), { sidebarMode: "hover" }],
      ["UI scale by keyboard", (p) => p.getByRole("slider", { name: "UI scale" }).press("ArrowRight"), { uiScale: 105 }],
    ];
    for (const [label, drive, partial] of cases) await writes(label, drive, partial);
    await saveScreenshot(page, "settings-general");
  });

  test("the UI scale slider follows the scale the window uses", async () => {
    await page.locator("text=105%. Adjusts the overall size of the interface.").waitFor();
    assert.equal(await page.invoke("settings_get_effective_ui_scale"), 105);
  });

  test("the device selects list the test microphone and sinks, and a choice writes the device", { skip: noPulse }, async () => {
    await openTab(page, "General");
    const micSelect = onDisk().useCallAppMic ? "Otherwise, record from" : "Always record from";
    await page.getByRole("combobox", { name: micSelect }).click();
    assert.deepEqual(await page.getByRole("option").allTextContents(), ["System default (Test Microphone)", "Test Microphone"]);
    await page.keyboard.press("Escape");

    await writes("a microphone", option(micSelect, "Test Microphone"), { selectedMicDeviceUID: "Test Microphone" });
    await writes("Show all audio devices", sw("Show all audio devices"), { showAllAudioDevices: true });
    // With every device listed, the sinks' monitors appear as well.
    await page.getByRole("combobox", { name: micSelect }).click();
    await page.getByRole("option", { name: "Monitor of Test Speakers" }).waitFor();
    await page.keyboard.press("Escape");
    await writes("the default microphone", option(micSelect, "System default (Test Microphone)"), { selectedMicDeviceUID: null });

    const outputs = "Record system audio from";
    await page.getByRole("combobox", { name: outputs }).click();
    assert.deepEqual(await page.getByRole("option").allTextContents(), [
      "System default output (Test Speakers)",
      "Test Speakers",
      "Test Microphone Feed",
    ]);
    await page.keyboard.press("Escape");
    await writes("a system output", option(outputs, "Test Microphone Feed"), {
      systemAudioOutput: { id: process.env.VORMA_TEST_MIC_FEED_SINK ?? "vorma_test_mic_feed", name: "Test Microphone Feed" },
    });
    await writes("the default output", option(outputs, "System default output (Test Speakers)"), { systemAudioOutput: null });
  });

  test("a saved output that is gone is offered with its name and the fallback hint", async () => {
    await page.invoke("settings_set", { partial: { systemAudioOutput: { id: "usb-gone", name: "USB Headset" } } });
    await openTab(page, "General");
    await page.locator("text=USB Headset isn't connected. vorma records the system default output until it is.").waitFor();
    await writes("the default output over a gone one", option("Record system audio from", /^System default output/), {
      systemAudioOutput: null,
    });
  });

  test("the Experimental tab writes the prose transcript key", async () => {
    await openTab(page, "Experimental");
    await writes("Prose transcript", sw("Prose transcript"), { experimental: { proseTranscript: true } });
  });

  test("each plain control of the Transcription and Speakers tabs writes exactly its partial", async () => {
    await openTab(page, "Transcription");
    const start = onDisk();
    const boostOn = start.vocabularyBoostEnabled === true;
    const cases = [
      ...(boostOn ? [] : [["Enable vocabulary boost", sw("Enable vocabulary boost"), { vocabularyBoostEnabled: true }]]),
      ["Boost names", sw("Boost names of people in your meetings"), { speakerNameBoostEnabled: !start.speakerNameBoostEnabled }],
      ["Dictation vocabulary", sw("Use your vocabulary when dictating"), { dictationVocabularyBoostEnabled: !start.dictationVocabularyBoostEnabled }],
      ["Ignore very quiet audio on", sw("Ignore very quiet audio"), { vadMinRms: 10 ** (-54 / 20) }],
      ["Ignore very quiet audio off", sw("Ignore very quiet audio"), { vadMinRms: 0 }],
    ];
    for (const [label, drive, partial] of cases) await writes(label, drive, partial);

    await openTab(page, "Speakers");
    const now = onDisk();
    const cases2 = [
      ...cycle(now.knownSpeakerSuggestions, [["Off", "off"], ["Suggest", "suggestOnly"], ["Automatic", "autoAdd"]]).map(
        ([label, value]) => [label, segment(label), { knownSpeakerSuggestions: value }],
      ),
      ...cycle(now.assumeMeOnMic, [["Never", "off"], ["On calls", "onCalls"], ["Always", "always"]]).map(([label, value]) => [
        label,
        segment(label),
        { assumeMeOnMic: value },
      ]),
      ["Lock the system audio channel", sw("Lock the system audio channel"), { autoLockSystemMaxParticipants: now.autoLockSystemMaxParticipants > 0 ? 0 : 1 }],
    ];
    for (const [label, drive, partial] of cases2) await writes(label, drive, partial);
  });

  test("vocabulary chips and their aliases round-trip through db_set_global_vocabulary", async () => {
    // A stored term with aliases: the tab must send them back untouched.
    await page.invoke("db_set_global_vocabulary", { terms: [{ text: "Kubernetes", aliases: ["cube a net ease"] }] });
    await openTab(page, "Transcription");
    const chips = page.locator('[data-testid="vocabulary-chips"]');
    await chips.getByText("Kubernetes").waitFor();
    const input = page.getByRole("textbox", { name: "Vocabulary" });
    const stored = () => page.invoke("db_list_global_vocabulary");

    await input.fill("Grafana");
    await input.press("Enter");
    await waitFor("Grafana stored", async () => (await stored()).some((t) => t.text === "Grafana"));
    // Two letters are too short to be a word.
    await input.fill("ok");
    await input.press("Enter");
    assert.deepEqual(
      (await stored()).map((t) => [t.text, t.aliases ?? null]),
      [
        ["Kubernetes", ["cube a net ease"]],
        ["Grafana", null],
      ],
    );

    // What the tab shows comes back from the store when it opens again.
    await openTab(page, "General");
    await openTab(page, "Transcription");
    await chips.getByText("Grafana").waitFor();
    await page.getByRole("button", { name: "Remove Grafana" }).click();
    await waitFor("Grafana removed", async () => !(await stored()).some((t) => t.text === "Grafana"));
    assert.deepEqual(await stored(), [{ text: "Kubernetes", aliases: ["cube a net ease"] }]);

    // A click on the chip opens its misheard spellings; each change saves the list.
    await chips.getByRole("button", { name: /^Kubernetes/ }).click();
    const aliases = page.getByRole("textbox", { name: "Misheard spellings of Kubernetes" });
    await aliases.fill("kuber nettis");
    await aliases.press("Enter");
    await waitFor("the alias stored", async () => (await stored())[0].aliases?.length === 2);
    assert.deepEqual(await stored(), [{ text: "Kubernetes", aliases: ["cube a net ease", "kuber nettis"] }]);
    await chips.getByText("+2").waitFor();
    await saveScreenshot(page, "settings-transcription");
    await aliases.press("Backspace");
    await waitFor("the alias removed", async () => (await stored())[0].aliases?.length === 1);
    assert.deepEqual(await stored(), [{ text: "Kubernetes", aliases: ["cube a net ease"] }]);
  });

  test("the About tab writes the whole updater object and shows the version or \"unknown\"", async () => {
    await openTab(page, "About");
    const report = await page.attempt("app_get_diagnostic_report");
    const version = report.ok ? report.value.version : "unknown";
    await page.locator('[data-testid="about-version"]', { hasText: version }).waitFor();
    const { updater } = onDisk();
    await writes("Automatically check for updates", sw("Automatically check for updates"), {
      updater: { autoCheck: !updater.autoCheck, autoDownload: updater.autoDownload },
    });
    await writes("Automatically check for updates back", sw("Automatically check for updates"), { updater });
  });

  test("the Help tab shows the engine's state and resets the insights after its question", async () => {
    await openTab(page, "Help");
    const { engineRunning } = await page.invoke("settings_get_diagnostics");
    await page.locator('[data-testid="help-engine-state"]', { hasText: engineRunning ? "Running" : "Not running" }).waitFor();
    await page.getByRole("button", { name: "Reset…" }).nth(1).click();
    const reset = await page.attempt("db_reset_insights_data");
    await page.getByRole("button", { name: "Reset", exact: true }).click();
    // A reset that is done closes the question; a failed one keeps it open with its sentence.
    if (reset.ok) await page.getByRole("button", { name: "Cancel" }).waitFor({ state: "detached" });
    else await page.getByText("The reset didn't complete. Your insights are unchanged; try again.").waitFor();
    await saveScreenshot(page, "settings-help");
    if (!reset.ok) await page.getByRole("button", { name: "Cancel" }).click();
  });

  test("Reset all settings restores the defaults after its question", async () => {
    await openTab(page, "Help");
    assert.equal(onDisk().sidebarMode === "hover" && onDisk().colorSchemePreference === "dark", true);
    const from = await mark(page);
    await page.getByRole("button", { name: "Reset…" }).first().click();
    await page.getByText("This restores every setting to its default value. Cannot be undone.").waitFor();
    await page.getByRole("button", { name: "Reset", exact: true }).click();
    await waitForChange(page, from, "the reset");
    await waitFor("the defaults on disk", async () => onDisk().colorSchemePreference === "system");
    assert.equal(onDisk().experimental.proseTranscript, false);
  });

  test("the page raised no errors", () => {
    assert.deepEqual(page.errors.map(String), []);
  });
});
