// The Recording behaviour, Notifications and Meeting apps tabs of the settings
// view, driven by clicks in the page: each plain control writes exactly its
// partial of settings.json (heard as settings:changed); a hotkey already held
// by another action or by the page's own search is refused; the tag manager
// renames, merges and deletes tags made with db_create_tag; and the meeting
// apps change through the real call-app commands.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { hasTool, missingPrerequisite, missingTool, saveScreenshot } from "./harness.mjs";
import { missingTestPulse, waitFor } from "./recording_tools.mjs";
import { mark, openTab, readSettings, startSettingsRig, waitForChange, waitForTab } from "./settings_tools.mjs";

const skip = missingPrerequisite();
const noPulse = missingTool("parecord") || missingTestPulse(hasTool, ["VORMA_TEST_MIC_SOURCE"]);

// Known starting values, so that every step below changes something.
const START = {
  micMonitorDebounce: 2,
  autoStopEnabled: true,
  autoStopGracePeriod: 5,
  autoLinkRecordingsToMeetings: true,
  deleteUnjoinedCalls: false,
  nameMeetingsAfterPeople: false,
  audioRecordingEnabled: true,
  audioSplitTracksEnabled: false,
  audioRetentionDays: 30,
  hotkey: null,
  screenshotHotkey: null,
};

/** The dotted paths of the leaves that differ between two documents. */
function changedPaths(a, b, prefix = "") {
  const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  if (!isObject(a) || !isObject(b)) return JSON.stringify(a) === JSON.stringify(b) ? [] : [prefix];
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].flatMap((k) => changedPaths(a[k], b[k], prefix ? `${prefix}.${k}` : k));
}

const at = (doc, dotted) => dotted.split(".").reduce((v, k) => v?.[k], doc);

// A notification kind's own key has dots in it ("recording.started"), so its
// path is read from `types` whole.
const kind = (name) => `notifications.types.${name}`;
const valueAt = (doc, p) => (p.startsWith("notifications.types.") ? doc.notifications.types[p.slice(20)] : at(doc, p));

describe("settings: recording behaviour, notifications and meeting apps", { skip, timeout: 300_000 }, () => {
  let rig;
  let page;
  const onDisk = () => readSettings(rig.place);

  const group = (name) => page.getByRole("group", { name, exact: true });

  async function drive(step) {
    if (step.switch) await page.getByRole("switch", { name: step.switch, exact: true }).click();
    else if (step.button) await page.getByRole("button", { name: step.button, exact: true }).click();
    else if (step.radio) await page.getByRole("radio", { name: step.radio, exact: true }).click();
    else if (step.select) {
      await page.getByRole("combobox", { name: step.select, exact: true }).click();
      await page.getByRole("option", { name: step.option, exact: true }).click();
    }
  }

  // One control: exactly the expected leaves change on disk, after one settings:changed.
  async function writes(step) {
    const before = onDisk();
    const from = await mark(page);
    await drive(step);
    await waitForChange(page, from, JSON.stringify(step));
    const expected = step.expect(before);
    await waitFor(`settings.json after ${JSON.stringify(step)}`, () =>
      Object.entries(expected).every(([p, v]) => JSON.stringify(valueAt(onDisk(), p)) === JSON.stringify(v)),
    );
    const after = onDisk();
    const changed = changedPaths(before, after).sort();
    assert.deepEqual(changed, Object.keys(expected).sort(), `${JSON.stringify(step)} changed only its own keys`);
  }

  before(async () => {
    rig = await startSettingsRig({ name: "settings-recording", prefix: "vorma-settings-recording-", settings: START });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("each plain control of Recording behaviour writes exactly its partial", async () => {
    await openTab(page, "Recording behaviour");
    const toggled = (key) => (d) => ({ [key]: !d[key] });
    const steps = [
      { button: "Increase detection delay", expect: () => ({ micMonitorDebounce: 3 }) },
      { button: "Decrease detection delay", expect: () => ({ micMonitorDebounce: 2 }) },
      { switch: "Link to calendar events", expect: toggled("autoLinkRecordingsToMeetings") },
      { button: "Increase auto-stop grace period", expect: () => ({ autoStopGracePeriod: 6 }) },
      { button: "Decrease auto-stop grace period", expect: () => ({ autoStopGracePeriod: 5 }) },
      { switch: "Automatically stop recording when a call ends", expect: toggled("autoStopEnabled") },
      { switch: "Delete calls nobody joined", expect: toggled("deleteUnjoinedCalls") },
      { switch: "Name recordings after the people in them", expect: toggled("nameMeetingsAfterPeople") },
      { switch: "Keep separate microphone and system tracks", expect: toggled("audioSplitTracksEnabled") },
      { switch: "Record audio", expect: toggled("audioRecordingEnabled") },
      { select: "Auto-delete recordings after", option: "Never", expect: () => ({ audioRetentionDays: null }) },
      { select: "Auto-delete recordings after", option: "1 year", expect: () => ({ audioRetentionDays: 365 }) },
    ];
    for (const step of steps) await writes(step);
    // Auto-stop is off now: its grace period cannot be changed.
    assert.equal(await page.getByRole("button", { name: "Increase auto-stop grace period" }).isDisabled(), true);
    assert.equal(await page.getByRole("switch", { name: "Keep separate microphone and system tracks" }).isDisabled(), true);
    await saveScreenshot(page, "settings-recording-behaviour");
  });

  test("each plain control of Notifications writes exactly its partial", async () => {
    await openTab(page, "Notifications");
    const flipped = (name) => (d) => ({ [kind(name)]: !d.notifications.types[name] });
    const steps = [
      { radio: "Bottom left", expect: () => ({ "notifications.position": "bottomLeft" }) },
      { select: "Auto-dismiss", option: "3 seconds", expect: () => ({ "notifications.displayDurationMs": 3000 }) },
      { switch: "Suppress while recording", expect: (d) => ({ "notifications.suppressDuringMeeting": !d.notifications.suppressDuringMeeting }) },
      ...["recording.started", "call.inProgress", "recording.quiet", "recording.autoStopped", "recording.disclosure"].map(
        (name, i) => ({
          switch: ["Recording started", "Call in progress", "Still recording", "Recording stopped", "Disclosure reminder"][i],
          expect: flipped(name),
        }),
      ),
      { switch: "Update available", expect: flipped("update.available") },
      { switch: "Update installed", expect: flipped("update.installed") },
      { switch: "Summary failed", expect: flipped("summary.failed") },
      { select: "Meeting starting", option: "Off", expect: () => ({ [kind("meeting.starting")]: false }) },
      {
        select: "Meeting starting",
        option: "2 minutes before",
        expect: () => ({ [kind("meeting.starting")]: true, "notifications.meetingStartingLeadSecs": 120 }),
      },
      { switch: "Allow notifications", expect: (d) => ({ "notifications.enabled": !d.notifications.enabled }) },
    ];
    for (const step of steps) await writes(step);
    // Off now: the other controls are disabled and keep their values.
    assert.equal(await page.getByRole("button", { name: "Show", exact: true }).isDisabled(), true);
    assert.equal(await page.getByRole("radio", { name: "Bottom left" }).getAttribute("aria-checked"), "true");
    assert.equal(await page.getByRole("radio", { name: "Bottom left" }).isDisabled(), true);
    await saveScreenshot(page, "settings-notifications-off");
    await writes({ switch: "Allow notifications", expect: () => ({ "notifications.enabled": true }) });
  });

  test("hotkey capture refuses an accelerator that is taken", async () => {
    await openTab(page, "Recording behaviour");
    const recording = page.getByRole("button", { name: "Toggle recording", exact: true });
    const screenshot = page.getByRole("button", { name: "Capture screenshot", exact: true });
    await recording.focus();
    await page.keyboard.press("Control+Shift+Digit9");
    await waitFor("the recording hotkey on disk", () => onDisk().hotkey === "Control+Shift+9");
    // The refusal below is checked against the stored value, as the page has it.
    await recording.getByText("Shift").waitFor();

    await screenshot.focus();
    await page.keyboard.press("Control+Shift+Digit9");
    await group("Capture screenshot").getByRole("alert").filter({ hasText: "Already used by recording" }).waitFor();
    await screenshot.focus();
    await page.keyboard.press("Control+KeyK");
    await group("Capture screenshot").getByRole("alert").filter({ hasText: "Already used by search in vorma" }).waitFor();
    assert.equal(onDisk().screenshotHotkey, null);

    await screenshot.focus();
    await page.keyboard.press("F9");
    await waitFor("the screenshot hotkey on disk", () => onDisk().screenshotHotkey === "F9");
  });

  test("hotkey registration notes stand beside the fields", async () => {
    await openTab(page, "Recording behaviour");
    const status = await page.invoke("hotkey_status");
    const settings = onDisk();
    for (const [action, key] of [["recording", "hotkey"], ["screenshot", "screenshotHotkey"]]) {
      const entry = status?.[action];
      const field = page.locator(`[data-testid="hotkey-field-${action}"]`).locator("xpath=..");
      const note = field.locator('[data-testid="hotkey-note"]');
      if (entry && entry.accelerator === settings[key]) assert.equal(await note.textContent(), entry.note);
      else assert.equal(await note.count(), 0);
    }
  });

  test("the tag manager renames, merges and deletes tags", async () => {
    const design = await page.invoke("db_create_tag", { name: "Design" });
    await page.invoke("db_create_tag", { name: "roadmap" });
    await page.invoke("db_create_tag", { name: "Old" });
    await openTab(page, "Recording behaviour");
    const rows = page.locator('[data-testid="tag-row"]');
    const row = (name) => page.locator(`[data-testid="tag-row"][data-tag="${name}"]`);
    await row("Design").waitFor();
    const names = async () => (await page.invoke("db_list_tags_with_usage")).map((t) => t.name).sort();

    async function rename(from, to) {
      const box = row(from).getByRole("textbox", { name: "Rename tag" });
      await box.click();
      await page.keyboard.press("Control+A");
      await page.keyboard.type(to);
      await page.keyboard.press("Enter");
    }

    await rename("Old", "Archive");
    await row("Archive").waitFor();
    assert.deepEqual(await names(), ["Archive", "Design", "roadmap"]);

    // Another tag's name in other letter case asks to merge, keeping that tag's spelling.
    await rename("Design", "ROADMAP");
    const question = page.getByRole("alertdialog", { name: "Merge tags" });
    await question.getByText("Merge Design into roadmap? Their meetings combine and Design is removed. This can't be undone.").waitFor();
    assert.deepEqual(await names(), ["Archive", "Design", "roadmap"]);
    await question.getByRole("button", { name: "Merge tags" }).click();
    await row("Design").waitFor({ state: "detached" });
    assert.deepEqual(await names(), ["Archive", "roadmap"]);
    const survivors = await page.invoke("db_list_tags_with_usage");
    assert.ok(!survivors.some((t) => t.id === design.id), "the merged tag left");

    await row("Archive").getByRole("button", { name: "Delete tag" }).click();
    const removal = page.getByRole("alertdialog", { name: "Delete tag" });
    await removal.getByText("Deleting Archive removes it from your tag list.").waitFor();
    await removal.getByRole("button", { name: "Delete tag" }).click();
    await row("Archive").waitFor({ state: "detached" });
    assert.deepEqual(await names(), ["roadmap"]);
    assert.equal(await rows.count(), 1);
  });

  test("the meeting apps change through the call-app commands", async () => {
    const list = () => page.invoke("call_apps_list");
    const zoomOf = async () => (await list()).builtIn.find((a) => a.key === "zoom");

    // "When a call starts" sets every app at once.
    await openTab(page, "Recording behaviour");
    await page.getByRole("combobox", { name: "When a call starts" }).click();
    await page.getByRole("option", { name: "Do nothing", exact: true }).click();
    await waitFor("every app doing nothing", async () => (await list()).overall === "off");
    await group("When a call starts").getByText("Same for every app.").waitFor();

    await group("When a call starts").getByRole("button", { name: "Customise per app" }).click();
    await waitForTab(page, "Meeting apps");
    await page.getByRole("heading", { name: "Meeting apps", exact: true }).waitFor();

    // One app's behaviour from its radio column.
    const zoomRadios = page.getByRole("radiogroup", { name: "When Zoom starts using the microphone" });
    await zoomRadios.getByRole("radio", { name: "Auto-record" }).click();
    await waitFor("Zoom recording by itself", async () => (await zoomOf()).behaviour === "record");
    assert.equal((await list()).overall, null);
    await zoomRadios.getByRole("radio", { name: "Auto-record", checked: true }).waitFor();

    // Zoom's page lists only this platform's ids.
    await page.getByRole("button", { name: "Open Zoom" }).click();
    await page.getByRole("heading", { name: "Zoom" }).waitFor();
    const shown = await page.locator('[data-testid="app-id"]').evaluateAll((rows) => rows.map((r) => r.dataset.id));
    const linux = (await zoomOf()).ids.filter((i) => i.platform === "linux").map((i) => i.id);
    assert.deepEqual(shown, linux);
    assert.ok(shown.length > 0);
    await saveScreenshot(page, "settings-meeting-app-zoom");

    // Ignoring it from its page returns to the list, where it is a built-in ignored app.
    await page.getByRole("button", { name: "Ignore Zoom" }).click();
    await page.getByRole("heading", { name: "Meeting apps", exact: true }).waitFor();
    await waitFor("Zoom ignored", async () => (await zoomOf()).ignored === true);
    const ignored = page.locator('[data-testid="ignored-app"]').filter({ hasText: "Zoom" });
    await ignored.getByText("Built-in app").waitFor();
    assert.equal(await page.getByRole("button", { name: "Open Zoom" }).count(), 0);
    assert.ok(onDisk().callApps.ignored.includes("zoom"));

    await ignored.getByRole("button", { name: "Stop ignoring" }).click();
    await page.getByRole("button", { name: "Open Zoom" }).waitFor();
    assert.ok(!onDisk().callApps.ignored.includes("zoom"));
  });

  test("a program seen on the microphone becomes a meeting app of its own", { skip: noPulse }, async () => {
    const child = spawn(
      "parecord",
      ["--client-name=Mumble", "--property=application.process.binary=mumble", "-d", process.env.VORMA_TEST_MIC_SOURCE, "--raw", "/dev/null"],
      { stdio: "ignore" },
    );
    const exited = new Promise((resolve) => child.once("exit", resolve));
    try {
      await waitFor("mumble seen", async () => (await page.invoke("call_apps_list")).seen.some((s) => s.id === "mumble"), 30_000);
      await openTab(page, "Meeting apps");
      const seen = page.locator('[data-testid="unknown-app"][data-id="mumble"]');
      await seen.waitFor();
      await seen.getByRole("button", { name: "Add mumble" }).click();
      await page.getByRole("menuitem", { name: "New meeting app…" }).click();
      const form = page.getByRole("group", { name: "New meeting app" });
      await form.getByRole("textbox", { name: "Name" }).fill("Mumble chat");
      await form.getByRole("button", { name: "Add", exact: true }).click();
      await page.getByRole("status").filter({ hasText: "Added Mumble chat." }).waitFor();
      const own = onDisk().callApps.apps.find((a) => a.name === "Mumble chat");
      assert.deepEqual(own?.ids, ["mumble"]);
      await page.getByRole("button", { name: "Open Mumble chat" }).waitFor();
      await saveScreenshot(page, "settings-meeting-apps-added");
    } finally {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, "SIGTERM");
      await exited;
    }
  });
});
