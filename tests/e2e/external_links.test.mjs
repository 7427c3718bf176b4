// The product's external addresses, built into the front end: in the browser
// shell the page is already in the user's browser, so the Help tab's rows and
// the feedback page's cards open them there in a new tab, and the program's
// opener (a recorder stands in for the desktop's browser) only where the
// browser refuses the tab. The Help tab's "Open folder" for the logs, in a
// session with no display, says why it could not and where the logs are.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { missingPrerequisite } from "./harness.mjs";
import { installConsentRecorder } from "./calendar_tools.mjs";
import { assertReadWhole, noticeHolding } from "./notice_tools.mjs";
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
      // A session without a display, as where the browser shell serves a remote browser.
      env: { DISPLAY: "", WAYLAND_DISPLAY: "" },
      beforeStart: (place) => {
        browser = installConsentRecorder(place);
      },
    });
    ({ page } = rig);
    // The product's pages, served in place of the real ones.
    await page.context().route(/^https:\/\/vorma\.app\//, (route) =>
      route.fulfill({ status: 200, contentType: "text/html", body: "<title>stand-in</title>" }),
    );
  });

  after(() => rig?.close());

  /** Clicks `target` and answers the address the browser opened in a new tab, which it closes. */
  async function opened(target) {
    const asked = browser.opened().length;
    const [tab] = await Promise.all([page.waitForEvent("popup"), target.click()]);
    await tab.waitForLoadState();
    const address = tab.url();
    assert.equal(await tab.evaluate(() => window.opener), null, "the new tab holds this page");
    await tab.close();
    assert.equal(browser.opened().length, asked, "the desktop was asked too");
    return address;
  }

  test("the Help tab's rows open the help and booking pages", async () => {
    await openTab(page, "Help");
    assert.equal(await opened(page.getByTestId("help-link-help")), "https://vorma.app/help");
    assert.equal(await opened(page.getByTestId("help-link-call")), "https://vorma.app/help/call");
    assert.equal(await opened(page.getByTestId("help-link-community")), "https://vorma.app/discord");
  });

  test("a tab the browser refuses opens through the desktop", async () => {
    await openTab(page, "Help");
    await page.evaluate(() => {
      window.__open = window.open;
      window.open = () => null;
    });
    try {
      const asked = browser.opened().length;
      await page.getByTestId("help-link-help").click();
      assert.equal(await waitFor("the desktop's address", () => browser.opened()[asked]), "https://vorma.app/help");
    } finally {
      await page.evaluate(() => (window.open = window.__open));
    }
  });

  test("the logs' Open folder says why it could not, and where the logs are", async () => {
    await openTab(page, "Help");
    await page.getByRole("button", { name: "Open folder" }).click();
    const folder = path.join(rig.place.dirs.XDG_DATA_HOME, "vorma", "logs");
    const reason = `The logs are in ${folder} (the file browser didn't open: this session has no display).`;
    const notice = page.getByText(reason);
    await notice.first().waitFor({ timeout: 15_000 });
    await page.getByText("Couldn't open the log folder").first().waitFor();
    // The reason after the path is on the page, not cut off after two lines.
    await assertReadWhole(noticeHolding(page, reason));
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
