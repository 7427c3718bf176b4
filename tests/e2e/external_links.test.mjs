// The product's external addresses, built into the front end, reach the
// desktop's browser: the Help tab's rows and the feedback page's cards open
// them through the program (a recorder stands in for the browser).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite } from "./harness.mjs";
import { installConsentRecorder } from "./calendar_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";

describe("external links", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let rig;
  let page;
  let browser;

  before(async () => {
    rig = await startSettingsRig({
      name: "external_links",
      prefix: "vorma-external-links-",
      beforeStart: (place) => {
        browser = installConsentRecorder(place);
      },
    });
    ({ page } = rig);
  });

  after(() => rig?.close());

  /** Clicks `target` and answers the address the desktop was asked to open. */
  async function opened(target) {
    const before = browser.opened().length;
    await target.click();
    return waitFor("the opened address", () => browser.opened()[before]);
  }

  test("the Help tab's rows open the help and booking pages", async () => {
    await openTab(page, "Help");
    assert.equal(await opened(page.getByTestId("help-link-help")), "https://vorma.app/help");
    assert.equal(await opened(page.getByTestId("help-link-call")), "https://vorma.app/help/call");
    assert.equal(await opened(page.getByTestId("help-link-community")), "https://vorma.app/discord");
  });

  test("the feedback page's cards carry their addresses and open them", async () => {
    await page.invoke("settings_open", { tab: "Feedback" });
    await page.getByTestId("view-feedback").waitFor();
    const roadmap = page.getByRole("link", { name: "Open roadmap" });
    assert.equal(await roadmap.getAttribute("href"), "https://vorma.app/roadmap");
    assert.equal(await opened(roadmap), "https://vorma.app/roadmap");
    const hrefs = await Promise.all(
      ["X", "Bluesky", "LinkedIn", "Open the docs"].map((name) =>
        page.getByRole("link", { name, exact: true }).getAttribute("href"),
      ),
    );
    assert.deepEqual(hrefs, [
      "https://vorma.app/x",
      "https://vorma.app/bluesky",
      "https://vorma.app/linkedin",
      "https://vorma.app/docs",
    ]);
  });
});
