// A new user's first start, from an empty home to the application: the
// loopback page walks the onboarding from the permissions to "Get started",
// answering every question the way a user would (English only, ask before
// recording, no summaries, a name, launch at login), and each answer
// is where the program keeps it. The next start opens the application.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  launchBrowser,
  missingPrerequisite,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { openInvokeLogPage, readSettings } from "./settings_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const invokesOf = (page, cmd) => page.invokes.filter((i) => i.cmd === cmd).map((i) => i.args);

describe("a new user's onboarding", { skip: missingPrerequisite(), timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-onboarding-walkthrough-");
  let browser;

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("walks every step to the application, keeping each answer", async () => {
    const program = await startProgram({ name: "onboarding-walkthrough", place });
    try {
      const page = await openInvokeLogPage(browser, program.url);
      await page.getByTestId("onboarding-view").waitFor({ timeout: 15_000 });
      assert.equal(await page.invoke("boot_get_mode"), "onboarding");
      const continueButton = page.getByRole("button", { name: "Continue" });
      const active = (step) =>
        page.getByTestId(`onboarding-step-${step}`).and(page.locator('[data-state="active"]')).waitFor();

      // Permissions: this desktop grants both without asking, so the way on is open.
      await active("permissions");
      assert.equal(invokesOf(page, "permissions_get_engine_status").length > 0, true);
      await waitFor("an enabled Continue", () => continueButton.isEnabled());
      await saveScreenshot(page, "onboarding-walkthrough-permissions");
      await continueButton.click();

      // Language: English only, where the default is the multilingual models.
      await active("language");
      await page.getByRole("button", { name: "English only" }).click();
      await continueButton.click();
      await active("detection");
      const selected = invokesOf(page, "onboarding_select_language");
      assert.equal(selected.length, 1);
      const version = selected[0].version;
      assert.ok(["v2", "fast"].includes(version), `selected ${version}`);
      await waitFor("the model version saved", () => readSettings(place).asrModelVersion === version);

      // Recording: ask before every call.
      await page.getByRole("button", { name: "Ask first" }).click();
      await waitFor("the behaviour applied", async () => (await page.invoke("call_apps_list")).overall === "ask");
      const [applied] = invokesOf(page, "call_apps_apply");
      assert.deepEqual(applied.change, { kind: "setEveryBehaviour", behaviour: "ask" });
      await continueButton.click();

      // Summaries: nothing for now.
      await active("summarization");
      await page.getByRole("radio", { name: /Nothing for now/ }).click();
      await continueButton.click();
      await active("name");
      assert.deepEqual(invokesOf(page, "settings_set_onboarding_summarization"), [
        { pick: { kind: "nothing" }, completeOnboarding: false },
      ]);

      // The name, kept on the user's own speaker.
      await page.getByLabel("Your name").fill("  Ana Lima");
      await continueButton.click();
      await active("speakers");
      await waitFor("the user speaker named", async () => (await page.invoke("db_get_user_speaker")).label === "Ana Lima");
      await continueButton.click();

      // The end: launch at login, then into the application.
      await page.getByText("You're all set, Ana Lima.").waitFor();
      const launch = page.getByRole("switch", { name: "Launch at login (recommended)" });
      const launchBefore = readSettings(place).launchAtLogin;
      await launch.click();
      await waitFor("launch at login saved", () => readSettings(place).launchAtLogin === !launchBefore);
      await saveScreenshot(page, "onboarding-walkthrough-complete");
      await page.getByRole("button", { name: "Get started" }).click();
      await page.getByTestId("home-view").waitFor({ timeout: 15_000 });
      assert.equal(readSettings(place).onboardingCompleted, true);
      assert.deepEqual(invokesOf(page, "ping_onboarding"), [{ step: "complete" }]);
      assert.equal(await page.invoke("boot_get_mode"), "app");
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      assert.equal(await program.stop(), 0);
    }
  });

  test("the next start opens the application with the answers kept", async () => {
    const program = await startProgram({ name: "onboarding-walkthrough-again", place });
    try {
      const page = await openInvokeLogPage(browser, program.url);
      await page.getByTestId("home-view").waitFor({ timeout: 15_000 });
      assert.equal(await page.invoke("boot_get_mode"), "app");
      assert.equal(await page.getByTestId("onboarding-view").count(), 0);
      assert.ok(["v2", "fast"].includes(readSettings(place).asrModelVersion));
      assert.equal((await page.invoke("call_apps_list")).overall, "ask");
      assert.equal((await page.invoke("db_get_user_speaker")).label, "Ana Lima");
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      assert.equal(await program.stop(), 0);
    }
  });
});
