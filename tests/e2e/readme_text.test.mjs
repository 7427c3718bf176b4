// The README's sentences about what vorma does not do, held to what the
// program does: the privacy settings buttons open GNOME Settings' pages and
// nothing only elsewhere, a Deflate64 pack says what the user then sees, and
// the secrets live only in a keyring.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { repo } from "./harness.mjs";

const readme = fs.readFileSync(path.join(repo, "README.md"), "utf8");

/** The bullet of the README's list that holds `words`, on one line. */
function bullet(words) {
  const found = readme.split(/\n(?=- )/).find((item) => item.replace(/\s+/g, " ").includes(words));
  assert.ok(found, `no README bullet says "${words}"`);
  return found.replace(/\s+/g, " ");
}

test("the privacy settings buttons: GNOME's pages, nothing only on other desktops", () => {
  const text = bullet('"open microphone / system audio settings" buttons');
  assert.match(text, /gnome-control-center microphone/);
  assert.match(text, /Sound page/);
  assert.match(text, /On any other desktop, or a session without one, they open nothing/);
  assert.doesNotMatch(text, /this desktop has no privacy settings pages/);
});

test("a Deflate64 pack: its download fails and the banner offers Retry", () => {
  const text = bullet("compressed with Deflate64");
  assert.match(text, /download fails/);
  assert.match(text, /offers Retry/);
});

test("secrets: kept only in a Secret Service keyring, so without one a hosted model's key is not kept", () => {
  const text = bullet("Secret Service keyring");
  for (const kept of ["API keys", "web-hook credentials", "calendar sign-ins", "the sync key"])
    assert.ok(text.includes(kept), `the keyring bullet names ${kept}`);
  assert.match(text, /a hosted language model that needs a key cannot be used there/);
});
