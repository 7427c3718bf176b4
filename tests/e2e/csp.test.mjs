// The content security policy of the loopback shell's pages: every page and
// asset carries it, its script hash sources match the scripts actually served,
// an injected inline script does not run, and nothing outside the embedded
// front end is served from disk.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {
  artifacts,
  launchBrowser,
  missingPrerequisite,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";

const skip = missingPrerequisite();

// The screenshot overlay: a page of its own, with a style nonce in its policy.
const OVERLAY = "/overlay.html?captureId=c1&monitorId=0";

const DIRECTIVES = [
  "default-src",
  "script-src",
  "style-src",
  "img-src",
  "font-src",
  "connect-src",
  "media-src",
];

/** The policy's directives as [name, sources[]] pairs, in order. */
function directives(policy) {
  return policy
    .split(";")
    .map((part) => part.trim())
    .filter(Boolean)
    .map((part) => {
      const [name, ...sources] = part.split(/\s+/);
      return [name, sources];
    });
}

function hashSource(bytes) {
  return `'sha256-${crypto.createHash("sha256").update(bytes).digest("base64")}'`;
}

describe("content security policy (loopback shell)", { skip, timeout: 120_000 }, () => {
  let program;
  let browser;
  let place;
  let cookie;

  const get = (target, headers = {}) =>
    fetch(`${program.origin}${target}`, { headers: { cookie, ...headers }, redirect: "manual" });

  before(async () => {
    place = temporaryHome("vorma-e2e-csp-");
    program = await startProgram({ name: "csp", place });
    cookie = `vorma_token_${program.port}=${program.token}`;
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("every page and asset carries the policy, directives in order", async () => {
    const index = await get("/");
    assert.equal(index.status, 200);
    const html = await index.text();
    const assets = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
    assert.ok(assets.length > 0, "the entry page names no assets");
    const targets = [
      "/",
      "/index.html?window=agent",
      "/index.html?window=ear",
      "/index.html?window=dictation",
      "/index.html?window=notification&slot=1",
      OVERLAY,
      ...assets,
    ];
    const policy = index.headers.get("content-security-policy");
    assert.ok(policy, "the entry page has no policy");
    for (const target of targets) {
      const response = await get(target);
      assert.equal(response.status, 200, target);
      const header = response.headers.get("content-security-policy");
      assert.ok(header, `${target} has no Content-Security-Policy header`);
      const names = directives(header).map(([name]) => name);
      assert.deepEqual(names.slice(0, DIRECTIVES.length), DIRECTIVES, target);
      // Pages without a style nonce all share one policy.
      if (!header.includes("'nonce-")) assert.equal(header, policy, target);
    }
    const byName = Object.fromEntries(directives(policy));
    assert.deepEqual(byName["default-src"], ["'self'"]);
    assert.deepEqual(byName["style-src"], ["'self'", "'unsafe-inline'"]);
    assert.deepEqual(byName["connect-src"], [`ws://127.0.0.1:${program.port}`, program.origin]);
    assert.deepEqual(byName["img-src"], ["'self'", "data:", program.origin]);
  });

  test("the overlay's style carries the nonce its policy names, fresh on every load", async () => {
    const shared = Object.fromEntries(
      directives((await get("/")).headers.get("content-security-policy")),
    );
    const nonces = [];
    for (let load = 0; load < 2; load++) {
      const response = await get(OVERLAY);
      assert.equal(response.status, 200, "the built overlay page is not served");
      const html = await response.text();
      const header = response.headers.get("content-security-policy");
      const policy = Object.fromEntries(directives(header));
      // The shared policy, the style nonce added; script-src may add the page's own hashes.
      for (const [name, sources] of Object.entries(shared)) {
        if (name === "style-src" || name === "script-src") continue;
        assert.deepEqual(policy[name], sources, name);
      }
      for (const source of shared["script-src"]) assert.ok(policy["script-src"].includes(source));
      const added = policy["style-src"].filter((source) => !shared["style-src"].includes(source));
      assert.equal(added.length, 1, `style-src: ${policy["style-src"].join(" ")}`);
      const nonce = /^'nonce-([A-Za-z0-9+/]{22}==)'$/.exec(added[0])?.[1];
      assert.ok(nonce, `not a nonce source: ${added[0]}`);
      assert.ok(html.includes(`<style nonce="${nonce}">`), "the page's style lacks the nonce");
      assert.ok(!html.includes("__VORMA_STYLE_NONCE__"), "the nonce placeholder was served");
      // Its own script is covered by a hash, as the main page's are.
      const script = html.match(/<script[^>]+src="(\/assets\/[^"]+\.js)"/)?.[1];
      assert.ok(script, "the overlay page names no script");
      const bytes = Buffer.from(await (await get(script)).arrayBuffer());
      assert.ok(policy["script-src"].includes(hashSource(bytes)), `${script} has no hash source`);
      nonces.push(nonce);
    }
    assert.notEqual(nonces[0], nonces[1], "two loads share a nonce");
  });

  test("script-src holds the sorted hash of every script served", async () => {
    const index = await get("/");
    const policy = index.headers.get("content-security-policy");
    const [, sources] = directives(policy).find(([name]) => name === "script-src");
    assert.equal(sources[0], "'self'");
    const hashes = sources.slice(1);
    assert.ok(hashes.length > 0, "no script hash sources");
    for (const source of hashes) assert.match(source, /^'sha256-[A-Za-z0-9+/]{43}='$/);
    assert.deepEqual(
      [...hashes].sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1)),
      hashes,
      "hash sources are not in byte order",
    );
    // The main script and every lazily loaded chunk it names are listed.
    const html = await index.text();
    const main = html.match(/<script[^>]+src="(\/assets\/[^"]+\.js)"/)[1];
    const mainText = await (await get(main)).text();
    const chunks = new Set([main]);
    for (const m of mainText.matchAll(/assets\/[\w.-]+\.js/g)) chunks.add(`/${m[0]}`);
    for (const m of mainText.matchAll(/"\.\/([\w.-]+\.js)"/g)) chunks.add(`/assets/${m[1]}`);
    for (const chunk of chunks) {
      const response = await get(chunk);
      if (response.status !== 200) continue; // a string that only looks like a chunk name
      const bytes = Buffer.from(await response.arrayBuffer());
      assert.ok(hashes.includes(hashSource(bytes)), `${chunk} has no matching hash source`);
    }
  });

  test("an inline script without its hash is blocked", async () => {
    const page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    const outcome = await page.evaluate(async () => {
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
      );
      const script = document.createElement("script");
      script.textContent = "window.__injectedInline = true;";
      document.body.appendChild(script);
      const handler = document.createElement("img");
      handler.setAttribute("onerror", "window.__injectedHandler = true;");
      handler.src = "/no-such-image.png";
      document.body.appendChild(handler);
      await new Promise((resolve) => setTimeout(resolve, 500));
      return {
        inline: window.__injectedInline === true,
        handler: window.__injectedHandler === true,
        violations,
      };
    });
    fs.mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: path.join(artifacts, "csp-main.png") });
    assert.equal(outcome.inline, false, "the injected inline script ran");
    assert.equal(outcome.handler, false, "the injected event handler ran");
    assert.ok(
      outcome.violations.some((v) => v.directive.startsWith("script-src") && v.blocked === "inline"),
      `no script-src violation reported: ${JSON.stringify(outcome.violations)}`,
    );
    // The page's own scripts run under the same policy.
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
    await page.close();
  });

  test("no file outside the embedded front end is served", async () => {
    // The media folder exists, yet a path outside it (or any disk path) is
    // never answered with the file: only the entry page or a refusal.
    fs.mkdirSync(path.join(place.dirs.XDG_DATA_HOME, "vorma", "media"), { recursive: true });
    const secret = path.join(place.home, "outside-media.png");
    fs.writeFileSync(secret, "not for pages");
    const entry = await (await get("/")).text();
    for (const target of [
      secret,
      encodeURI(secret),
      `/assets/..${secret}`,
      `/assets/%2e%2e/%2e%2e${secret}`,
      `/media/..%2f..${secret}`,
      "/../../../../etc/passwd",
      "/etc/passwd",
    ]) {
      const response = await get(target);
      const body = await response.text();
      assert.ok(!body.includes("not for pages"), `${target} leaked the file`);
      assert.ok(!body.includes("root:"), `${target} leaked /etc/passwd`);
      if (response.status === 200) assert.equal(body, entry, `${target} served something else`);
      else assert.equal(response.status, 404, target);
    }
  });
});
