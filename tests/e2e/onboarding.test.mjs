// The first-run setup from an empty home: the onboarding view shows, "Skip
// setup" leaves it for the application even when the permission check
// failed, and a full run-through saves each answer on the way.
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

const skip = missingPrerequisite();

const invokesOf = (page, cmd) => page.invokes.filter((i) => i.cmd === cmd).map((i) => i.args);

describe("onboarding", { skip, timeout: 180_000 }, () => {
  let browser;
  const places = [];
  const contexts = [];
  const freshPlace = () => {
    const place = temporaryHome("vorma-onboarding-");
    places.push(place);
    return place;
  };

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    for (const context of contexts) await context.close();
    await browser?.close();
    for (const place of places) fs.rmSync(place.home, { recursive: true, force: true });
  });

  // The permission check, failed on the page's channel or let through to the program.
  async function pageWithPermissionCheck({ failed }) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    contexts.push(context);
    await context.routeWebSocket(/\/ipc/, (socket) => {
      const server = socket.connectToServer();
      socket.onMessage((message) => {
        const frame = JSON.parse(String(message));
        if (failed && frame.t === "invoke" && frame.cmd === "permissions_get_engine_status") {
          socket.send(JSON.stringify({ t: "result", id: frame.id, ok: false, error: CHECK_FAILURE }));
          return;
        }
        server.send(message);
      });
    });
    return context;
  }

  const CHECK_FAILURE = "The audio service did not answer.";
  const skipCases = [
    // A failed check is said on the step, and only Skip setup leads on.
    { name: "when the permission check failed", failed: true, step: "permissions" },
    // With the permissions answered the way out is offered from the next step on.
    { name: "once the permissions are answered", failed: false, step: "language" },
  ];
  for (const c of skipCases) {
    test(`a fresh start shows the onboarding, and Skip setup opens the application ${c.name}`, async () => {
      const place = freshPlace();
      const program = await startProgram({ name: `onboarding-skip-${c.step}`, place });
      try {
        const page = await openInvokeLogPage(await pageWithPermissionCheck(c), program.url);
        const view = page.getByTestId("onboarding-view");
        await view.waitFor({ timeout: 15_000 });
        await page.getByText("Welcome to vorma").waitFor({ timeout: 15_000 });
        const continueButton = page.getByRole("button", { name: "Continue" });
        if (c.failed) {
          const failure = page.getByTestId("error-state");
          await failure.waitFor({ timeout: 15_000 });
          assert.match(await failure.innerText(), /Couldn't check your audio permissions\s+The audio service did not answer\./);
          assert.equal(await continueButton.isDisabled(), true);
        } else {
          // This desktop manages no audio permissions: both count as granted.
          await page.getByText("vorma hears your microphone and system audio to transcribe calls.").waitFor({ timeout: 15_000 });
          assert.equal(await page.getByTestId("error-state").count(), 0);
          assert.equal(await continueButton.isDisabled(), false);
        }
        await saveScreenshot(page, `onboarding-permissions-${c.step}`);
        if (!c.failed) {
          await continueButton.click();
          await page.getByTestId("onboarding-step-language").and(page.locator('[data-state="active"]')).waitFor();
        }

        await page.getByRole("button", { name: "Skip setup" }).click();
        await page.getByTestId("home-view").waitFor({ timeout: 15_000 });
        assert.deepEqual(invokesOf(page, "ping_onboarding"), [{ step: c.step }]);
        assert.equal(readSettings(place).onboardingCompleted, true);
        await saveScreenshot(page, `onboarding-skipped-home-${c.step}`);
        assert.deepEqual(page.errors, []);
        await page.close();
      } finally {
        assert.equal(await program.stop(), 0);
      }
    });
  }

  test("a full run-through saves the answers and ends in the application", async () => {
    const place = freshPlace();
    const program = await startProgram({ name: "onboarding-full", place });
    try {
      const page = await openInvokeLogPage(browser, program.url);
      await page.getByTestId("onboarding-view").waitFor({ timeout: 15_000 });
      const continueButton = page.getByRole("button", { name: "Continue" });
      // A step is left once its answer is saved: wait for the next one to become active.
      const active = async (expected) => {
        if (expected) await page.getByTestId(expected).and(page.locator('[data-state="active"]')).waitFor();
        return page.locator('[data-state="active"]').getAttribute("data-testid");
      };

      await continueButton.click();
      assert.equal(await active("onboarding-step-language"), "onboarding-step-language");
      await page.getByRole("button", { name: "English only" }).click();
      await saveScreenshot(page, "onboarding-language");
      await continueButton.click();
      await page.getByTestId("onboarding-step-detection").and(page.locator('[data-state="active"]')).waitFor();
      const [selected] = invokesOf(page, "onboarding_select_language");
      assert.ok(["v2", "fast"].includes(selected?.version), `selected ${JSON.stringify(selected)}`);

      await continueButton.click(); // detection
      await saveScreenshot(page, "onboarding-summaries");
      await continueButton.click(); // summaries
      await page.getByLabel("Your name").fill("Ana");
      assert.equal(await active("onboarding-step-name"), "onboarding-step-name");

      // Back from the name step to the language step: Continue returns to the name step.
      await page.getByTestId("onboarding-step-language").getByRole("button").click();
      assert.equal(await active("onboarding-step-language"), "onboarding-step-language");
      await continueButton.click();
      assert.equal(await active("onboarding-step-name"), "onboarding-step-name");
      await continueButton.click();
      assert.equal(await active("onboarding-step-speakers"), "onboarding-step-speakers");
      await saveScreenshot(page, "onboarding-speakers");

      await continueButton.click();
      await page.getByText("You're all set, Ana.").waitFor();
      await saveScreenshot(page, "onboarding-complete");
      await page.getByRole("button", { name: "Get started" }).click();
      await page.getByTestId("home-view").waitFor({ timeout: 15_000 });
      assert.equal(readSettings(place).onboardingCompleted, true);
      assert.deepEqual(page.errors, []);
      await page.close();
    } finally {
      assert.equal(await program.stop(), 0);
    }
  });
});
