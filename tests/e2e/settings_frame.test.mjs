// The settings view's frame in the program: it opens from the sidebar and at
// a tab from settings_open (settings:navigate), every visible tab shows its
// content under its heading, the Assistant tab follows
// experimental.assistant, the Sync tab is offered because sync_available
// answers true, and "Feedback" opens the feedback view instead of settings.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";
import { mark, openTab, readSettings, startSettingsRig, waitForTab } from "./settings_tools.mjs";

// The tabs of this build with the assistant off; sync is offered.
const TABS = [
  "General",
  "Recording behaviour",
  "Meeting apps",
  "Notifications",
  "Transcription",
  "Speakers",
  "LLMs",
  "Summaries",
  "Dictation",
  "Calendar",
  "Exports",
  "MCP",
  "Sync",
  "Experimental",
  "About",
  "Help",
];

const heading = (tab) => (tab === "General" ? "General settings" : tab === "Meeting apps" ? null : tab);

describe("settings frame", { skip: missingPrerequisite(), timeout: 240_000 }, () => {
  let rig;
  let page;

  before(async () => {
    rig = await startSettingsRig({
      name: "settings-frame",
      prefix: "vorma-settings-frame-",
      events: ["settings:changed", "settings:navigate"],
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  const settingsFile = () => readSettings(rig.place);
  const tabNames = () =>
    page.locator('nav[aria-label="Settings"] [data-testid^="settings-tab-"]').allTextContents();
  const shownTab = () => page.getByTestId("settings-content").getAttribute("data-tab");
  const shownHeading = async () => {
    // The frame's own heading; a tab that draws its own leaves it out.
    const h1 = page.getByTestId("settings-heading");
    return (await h1.count()) === 0 ? null : h1.first().textContent();
  };
  const openHome = async () => {
    await page.getByTestId("rail-item-library").click();
    await page.getByTestId("settings-view").waitFor({ state: "detached" });
  };

  test("opens from the sidebar at General, and each tab from the tab column", async () => {
    await page.getByTestId("rail-item-settings").click();
    await page.getByTestId("settings-view").waitFor();
    await waitForTab(page, "General");
    assert.deepEqual(await tabNames(), TABS);
    assert.deepEqual(
      await page.locator('nav[aria-label="Settings"] li:has([role="separator"]) button').allTextContents(),
      ["Dictation", "Sync"],
    );
    for (const tab of TABS) {
      await page.getByTestId(`settings-tab-${tab}`).click();
      await waitForTab(page, tab);
      assert.equal(await shownHeading(), heading(tab), `the heading of ${tab}`);
      assert.equal(await page.getByTestId(`settings-tab-${tab}`).getAttribute("aria-current"), "page");
    }
    await saveScreenshot(page, "settings-frame-tabs");
  });

  test("settings_open opens settings at each tab, also from another view", async () => {
    for (const tab of TABS) {
      await openHome();
      await openTab(page, tab);
      await page.getByTestId("settings-view").waitFor();
    }
    // Within settings: a named tab switches, no tab or an unknown name keeps the selected one.
    await openTab(page, "Exports");
    await page.getByTestId("settings-tab-About").click();
    await waitForTab(page, "About");
    for (const args of [{}, { tab: "No such tab" }]) {
      const from = await mark(page);
      await page.invoke("settings_open", args);
      // The page heard the navigation, so the view has had it too.
      await waitFor("settings:navigate", async () =>
        (await page.heard()).slice(from).some((h) => h.event === "settings:navigate"),
      );
      assert.equal(await shownTab(), "About");
    }
    // From another view, no tab opens General.
    await openHome();
    await page.invoke("settings_open", {});
    await waitForTab(page, "General");
  });

  test("the Assistant tab appears with settings_set_assistant_available and goes with it", async () => {
    await page.invoke("settings_open", { tab: "Assistant" });
    // Hidden: asking for it shows General.
    await waitForTab(page, "General");
    await page.invoke("settings_set_assistant_available", { on: true });
    await waitFor("the Assistant tab", async () => (await tabNames()).includes("Assistant"));
    assert.equal(settingsFile().experimental.assistant, true);
    const names = await tabNames();
    assert.deepEqual(names.slice(names.indexOf("MCP"), names.indexOf("MCP") + 2), ["MCP", "Assistant"]);
    assert.deepEqual(
      await page.locator('nav[aria-label="Settings"] li:has([role="separator"]) button').allTextContents(),
      ["Dictation", "Sync"],
    );
    await openTab(page, "Assistant");
    await page.invoke("settings_set_assistant_available", { on: false });
    await waitFor("the Assistant tab gone", async () => !(await tabNames()).includes("Assistant"));
    await waitForTab(page, "General");
    assert.equal(settingsFile().experimental.assistant, false);
  });

  test("the Sync tab is offered while sync_available answers true, and opens", async () => {
    assert.equal(await page.invoke("sync_available"), true);
    assert.ok((await tabNames()).includes("Sync"));
    await page.invoke("settings_open", { tab: "Sync" });
    await waitForTab(page, "Sync");
  });

  test('"Feedback" through settings:navigate opens the feedback view, not settings', async () => {
    await openTab(page, "Calendar");
    await page.invoke("settings_open", { tab: "Feedback" });
    await page.getByTestId("view-feedback").waitFor();
    assert.equal(await page.getByTestId("settings-view").count(), 0);
  });
});
