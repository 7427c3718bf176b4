// The media folder (screenshots) as the page sees it: an image written into it
// loads at its media address from the page's own origin, and nothing outside
// the folder is served there.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { launchBrowser, missingPrerequisite, openPage, startProgram } from "./harness.mjs";

const skip = missingPrerequisite();

/** The address the page's bridge gives a file of the media folder (`mediaFileUrl`). */
function mediaAddress(origin, file) {
  return `${origin}/media-file/${encodeURIComponent(file)}`;
}

/** An opaque red PNG of `width` x `height`. */
function redPng(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([255, 0, 0]))]);
  const pixels = zlib.deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

describe("media files in the page", { skip, timeout: 120_000 }, () => {
  let program;
  let browser;
  let page;
  let media;
  let shot;

  before(async () => {
    program = await startProgram({ name: "media" });
    media = path.join(program.home, ".local/share/vorma/media");
    fs.mkdirSync(media, { recursive: true });
    shot = path.join(media, "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c.png");
    fs.writeFileSync(shot, redPng(7, 5));
    fs.writeFileSync(path.join(program.home, "outside.png"), redPng(2, 2));
    // The folder is allowed once start-up has built the application state.
    const deadline = Date.now() + 20_000;
    for (;;) {
      const reply = await fetch(`${mediaAddress(program.origin, shot)}?token=${program.token}`);
      if (reply.status === 200) break;
      if (Date.now() > deadline) throw new Error(`the media route still answers ${reply.status}`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    browser = await launchBrowser();
    page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("a screenshot of the media folder loads as an image at its address", async () => {
    const loaded = await page.evaluate(async (src) => {
      const image = document.createElement("img");
      document.body.append(image);
      const done = new Promise((resolve) => {
        image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
        image.onerror = () => resolve({ error: "the image did not load" });
      });
      image.src = src;
      return done;
    }, mediaAddress(program.origin, shot));
    assert.deepEqual(loaded, { width: 7, height: 5 });
    assert.deepEqual(page.errors.map(String), [], "the page raised errors");
  });

  test("paths outside the media folder get 404", async () => {
    const addresses = [
      mediaAddress(program.origin, path.join(program.home, "outside.png")),
      mediaAddress(program.origin, `${media}/../../../../outside.png`),
      mediaAddress(program.origin, path.join(program.home, ".local/share/vorma/settings.json")),
    ];
    const statuses = await page.evaluate(
      (all) => Promise.all(all.map((src) => fetch(src).then((reply) => reply.status))),
      addresses,
    );
    assert.deepEqual(statuses, [404, 404, 404]);
  });

  test("without the token the media route refuses", async () => {
    const reply = await fetch(mediaAddress(program.origin, shot));
    assert.equal(reply.status, 403);
  });
});
