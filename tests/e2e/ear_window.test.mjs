// The ear window in the loopback shell: with the assistant and its ear
// turned on, the program makes its ear window, and the page labelled as that
// window shows the back end's look in words, follows a change of the look (a
// folder given to an assistant that needed one), and shows the new words at
// the width the back end granted for them.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  launchBrowser,
  missingPrerequisite,
  openPage,
  saveScreenshot,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitFor } from "./recording_tools.mjs";
import { waitForWindow } from "./agent_tools.mjs";

const skip = missingPrerequisite();

describe("the ear window", { skip, timeout: 120_000 }, () => {
  const place = temporaryHome("vorma-ear-");
  const workspace = path.join(place.home, "folders", "acme");
  let program;
  let browser;
  let main;
  let ear;

  before(async () => {
    fs.mkdirSync(workspace, { recursive: true });
    program = await startProgram({ name: "ear_window", place });
    browser = await launchBrowser();
    main = await connectChannel(program, "main");
    await main.invoke("settings_set_assistant_available", { on: true });
    await main.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
    await main.invoke("settings_set", { partial: { agentWindowEnabled: true } });
    // The program makes the ear's window once the assistant is on.
    await waitForWindow(program, "agent-ear");
    ear = await openPage(
      browser,
      `${program.origin}/index.html?window=ear&label=agent-ear&token=${program.token}`,
    );
  });

  after(async () => {
    main?.close();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  const pill = () => ear.locator('[data-testid="ear-pill"]');
  const words = () => pill().locator('[data-testid="ear-words"]').textContent();

  test("shows the look the back end answers, in words", async () => {
    const look = await main.invoke("agent_ear_look");
    assert.equal(look.line, "needsFolder");
    await pill().waitFor({ timeout: 15_000 });
    assert.equal(await pill().getAttribute("data-line"), "needsFolder");
    assert.equal(await pill().getAttribute("data-base"), look.base);
    assert.equal(await words(), "Nova needs a folder");
    assert.equal(await pill().getAttribute("role"), "group");
    assert.equal(await pill().getAttribute("aria-label"), "Nova");
    await saveScreenshot(ear, "ear-needs-folder");
    // The grants from here on, as the page hears them.
    await ear.evaluate(async () => {
      window.__grants = [];
      await window.__vorma.listen("agent:ear-fit", (grant) => window.__grants.push(grant));
    });
  });

  test("follows the look when the assistant gets its folder", async () => {
    await main.invoke("settings_add_agent_workspace", { dir: workspace });
    const look = await waitFor("a look past the folder", async () => {
      const current = await main.invoke("agent_ear_look");
      return current.line !== "needsFolder" ? current : null;
    });
    await waitFor("the pill's new line", async () => (await pill().getAttribute("data-line")) === look.line);
    assert.equal(look.line, "name");
    assert.equal(await words(), "Nova");
    assert.equal(await pill().getAttribute("data-tone"), "plain");
    await saveScreenshot(ear, "ear-name");
  });

  test("the new words asked for their width and show at the one granted", async () => {
    const grant = await waitFor("a width grant", () => ear.evaluate(() => window.__grants.at(-1) ?? null));
    assert.ok(grant.width >= 60 && grant.width <= 266, `granted ${grant.width} px`);
    await waitFor("the pill at the granted width", async () =>
      (await pill().evaluate((el) => el.style.width)) === `${grant.width}px`,
    );
    assert.equal(await pill().getAttribute("data-anchor"), grant.anchor);
    assert.deepEqual(ear.errors.map(String), [], "the ear page raised errors");
  });
});
