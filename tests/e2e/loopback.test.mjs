// The program in the loopback shell, driven through its main page in chromium:
// commands and their errors, events through the program and back, the entry
// page's view, the token check and the page a request without the token gets,
// and a clean exit on SIGTERM.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { launchBrowser, missingPrerequisite, openPage, startProgram } from "./harness.mjs";

const skip = missingPrerequisite();

describe("loopback shell", { skip, timeout: 120_000 }, () => {
  let program;
  let browser;
  let page;

  before(async () => {
    program = await startProgram({ name: "loopback" });
    browser = await launchBrowser();
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("a command answers through the channel", async () => {
    const providers = await page.evaluate(() =>
      window.__vorma.invoke("calendar_list_conferencing_providers"),
    );
    assert.deepEqual(providers, ["meet", "zoom", "teams"]);
  });

  test("an unknown command rejects with a message naming it", async () => {
    const outcome = await page.evaluate(() =>
      window.__vorma.invoke("no_such_command_here").then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, message: String(error?.message ?? error) }),
      ),
    );
    assert.equal(outcome.ok, false, `resolved with ${JSON.stringify(outcome.value)}`);
    assert.match(outcome.message, /no_such_command_here/);
  });

  test("an event emitted by the page comes back to its listener", async () => {
    const payload = { hello: "world", n: 42, nested: [1, null, "x"] };
    const received = await page.evaluate(async (payload) => {
      let deliver;
      const arrived = new Promise((resolve) => (deliver = resolve));
      const stop = await window.__vorma.listen("vorma:e2e", (p) => deliver(p));
      window.__vorma.emit("vorma:e2e", payload);
      const timeout = new Promise((_, reject) =>
        setTimeout(() => reject(new Error("no vorma:e2e event within 10 s")), 10_000),
      );
      try {
        return await Promise.race([arrived, timeout]);
      } finally {
        stop();
      }
    }, payload);
    assert.deepEqual(received, payload);
  });

  test("a fresh start mounts the onboarding, and a command answers through the channel", async () => {
    await page.locator('[data-testid="onboarding-view"]').waitFor({ state: "attached", timeout: 15_000 });
    const providers = await page.evaluate(() => window.__vorma.invoke("calendar_list_conferencing_providers"));
    assert.deepEqual(providers, ["meet", "zoom", "teams"]);
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("requests without the token are refused", async () => {
    const bare = await fetch(`${program.origin}/`);
    assert.equal(bare.status, 403);
    const wrong = await fetch(`${program.origin}/?token=not-the-token`);
    assert.equal(wrong.status, 403);
    const asset = await fetch(`${program.origin}/index.html`);
    assert.equal(asset.status, 403);
  });

  test("a page opened without its token says to open the logged address, and shows nothing else", async () => {
    const tab = await browser.newPage();
    try {
      const requested = [];
      tab.on("request", (request) => requested.push(request.url()));
      const reply = await tab.goto(`${program.origin}/`);
      assert.equal(reply.status(), 403);
      assert.match(reply.headers()["content-type"], /^text\/html/);
      const text = (await tab.locator("body").innerText()).replace(/\s+/g, " ");
      // It speaks to a missing token and to a wrong one (the same page answers both).
      assert.match(text, /opened without the token that vorma puts in its address, or with one that is not this run's/);
      assert.match(text, /Open the address vorma logged when it started, token included/);
      assert.match(text, /\[shell\] loopback page:/);
      assert.match(text, /logs\/vorma\.log/);
      const html = await tab.content();
      assert.ok(!html.includes(program.token), "the page shows the token");
      assert.ok(!html.includes(String(program.port)), "the page shows the address");
      assert.equal(await tab.locator("script, link, img, iframe").count(), 0);
      // (A browser may ask for /favicon.ico by itself; it gets this page too.)
      const loaded = requested.filter((url) => !url.endsWith("/favicon.ico"));
      assert.deepEqual(loaded, [`${program.origin}/`], "the page loaded more than itself");
      // Every other request without the token gets the same page and nothing of the program.
      for (const target of ["/index.html", "/assets/app.js", "/?token=not-the-token"]) {
        const other = await fetch(`${program.origin}${target}`);
        assert.equal(other.status, 403, target);
        assert.equal(await other.text(), await (await fetch(`${program.origin}/`)).text(), target);
      }
    } finally {
      await tab.close();
    }
  });

  test("the channel refuses an upgrade from a foreign origin", async () => {
    const status = await upgradeStatus(program.port, `/ipc?label=main&token=${program.token}`, {
      Origin: "http://evil.example",
    });
    assert.equal(status, 403);
  });

  test("SIGTERM ends the program with exit code 0", async () => {
    const code = await program.stop();
    assert.equal(code, 0, `exit code ${code}; see tests/e2e/artifacts/loopback.stderr.log`);
  });
});

// The HTTP status a WebSocket upgrade request gets (101 when accepted).
function upgradeStatus(port, pathAndQuery, headers) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: "127.0.0.1",
      port,
      path: pathAndQuery,
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        ...headers,
      },
    });
    request.on("upgrade", (response, socket) => {
      socket.destroy();
      resolve(response.statusCode);
    });
    request.on("response", (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    request.on("error", reject);
    request.setTimeout(10_000, () => request.destroy(new Error("no answer to the upgrade")));
    request.end();
  });
}
