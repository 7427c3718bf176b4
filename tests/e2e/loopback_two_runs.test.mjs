// Two runs of the program in the loopback shell, their pages open side by
// side in one browser (one cookie jar for 127.0.0.1, whatever the port): the
// page opened later does not take the earlier one's token, so both pages'
// file choosers open, their channels reconnect after a reload, and each run
// keeps a cookie of its own.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launchBrowser, missingPrerequisite, startProgram } from "./harness.mjs";
import { chooserClosed, openChooser } from "./chooser_tools.mjs";

const skip = missingPrerequisite();

/** The page of `program` in `context`, once its channel answers. */
async function openIn(context, program) {
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (error) => page.errors.push(error));
  await page.goto(program.url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  return page;
}

/** Asks `page`'s run for the import chooser, sees it open in the page, and cancels it. */
async function chooserOpensAndCancels(page) {
  // Not awaited: the command answers once the chooser is answered.
  await page.evaluate(() => {
    window.__picked = window.__vorma.invoke("engine_pick_import_files");
  });
  const chooser = await openChooser(page, "Import audio or video files");
  await chooser.getByRole("button", { name: "Cancel" }).click();
  await chooserClosed(page);
  assert.deepEqual(await page.evaluate(() => window.__picked), []);
}

describe("two loopback runs in one browser", { skip, timeout: 180_000 }, () => {
  let first;
  let second;
  let browser;
  let context;
  let older;
  let newer;

  before(async () => {
    first = await startProgram({ name: "loopback-two-runs-first" });
    second = await startProgram({ name: "loopback-two-runs-second" });
    browser = await launchBrowser();
    // One context: the two pages share their cookies, as two tabs of one browser do.
    context = await browser.newContext();
    older = await openIn(context, first);
    newer = await openIn(context, second);
  });

  after(async () => {
    await browser?.close();
    await first?.stop().catch(() => {});
    await second?.stop().catch(() => {});
  });

  test("each run keeps a cookie of its own", async () => {
    const cookies = await context.cookies("http://127.0.0.1/");
    const byName = new Map(cookies.map((c) => [c.name, c]));
    for (const run of [first, second]) {
      const cookie = byName.get(`vorma_token_${run.port}`);
      assert.ok(cookie, `no cookie for port ${run.port}: ${cookies.map((c) => c.name)}`);
      assert.equal(cookie.value, run.token);
      assert.equal(cookie.httpOnly, true);
      assert.equal(cookie.sameSite, "Strict");
    }
  });

  test("the earlier page's chooser opens after the later page loaded, and the later one's too", async () => {
    await chooserOpensAndCancels(older);
    await chooserOpensAndCancels(newer);
  });

  test("after a reload through its bare address each page's channel and chooser still work", async () => {
    // Addresses without the token: only the cookie names the run now.
    for (const [page, run] of [[older, first], [newer, second]]) {
      await page.goto(`${run.origin}/`);
      await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
      const providers = await page.evaluate(() => window.__vorma.invoke("calendar_list_conferencing_providers"));
      assert.deepEqual(providers, ["meet", "zoom", "teams"]);
    }
    await chooserOpensAndCancels(older);
    await chooserOpensAndCancels(newer);
    assert.deepEqual([...older.errors, ...newer.errors].map(String), [], "a page raised errors");
  });
});
