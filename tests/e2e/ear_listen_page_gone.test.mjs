// The ear's hold-to-talk and its page: with the fixture speech packs and the
// assistant on screen, the ear's page starts a hold (the question microphone
// opens a record stream on the test sound server), then goes away mid-hold
// by reloading or by its browser tab closing; the program closes that
// microphone without waiting for a release that will never come. Closing the
// ear mid-hold closes it too, and the program quits cleanly afterwards.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  launchBrowser,
  missingPrerequisite,
  openPage,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { missingTestPulse, waitFor } from "./recording_tools.mjs";
import { waitForWindow } from "./agent_tools.mjs";

const skip =
  missingPrerequisite() ||
  missingFixtureModels() ||
  missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"]);

// What the crash hook writes for a fault on a thread or a fatal signal.
const CRASH = /crashed: |Panic on thread|fatal signal SIG/;

/** The record streams the process `pid` has open on the sound server. */
function recordStreamsOf(pid) {
  const listing = execFileSync("pactl", ["list", "source-outputs"], { encoding: "utf8" });
  return listing
    .split(/^Source Output #/m)
    .filter((block) => block.includes(`application.process.id = "${pid}"`)).length;
}

describe("the ear's hold when its page goes away", { skip, timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-ear-listen-");
  const workspace = path.join(place.home, "folders", "acme");
  let program;
  let browser;
  let main;
  let ear;

  before(async () => {
    fs.mkdirSync(workspace, { recursive: true });
    installFixtureModels(place);
    browser = await launchBrowser();
    await completeOnboarding(browser, place, { asrModelVersion: "v2" });
    program = await startProgram({ name: "ear_listen_page_gone", place });
    await waitForWindow(program, "main");
    main = await connectChannel(program, "main");
    await waitFor("the models", () => main.invoke("engine_get_models_ready"), 60_000);
    await main.invoke("settings_set_assistant_available", { on: true });
    await main.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
    await main.invoke("settings_add_agent_workspace", { dir: workspace });
    await main.invoke("settings_set", { partial: { agentWindowEnabled: true } });
    await waitForWindow(program, "agent-ear");
    ear = await openPage(
      browser,
      `${program.origin}/index.html?window=ear&label=agent-ear&token=${program.token}`,
    );
    await ear.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  after(async () => {
    main?.close();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  /** The ear's page starts a hold; the ear may still be on its way to the screen. */
  const startHold = () =>
    waitFor(
      "the hold to start",
      () =>
        ear.evaluate(() =>
          window.__vorma.invoke("agent_listen_start").then(
            () => true,
            (error) => {
              if (String(error).includes("not on screen")) return false;
              throw new Error(String(error));
            },
          ),
        ),
      30_000,
    );

  test("a reload mid-hold closes the microphone the page opened", async () => {
    const pid = program.child.pid;
    assert.equal(recordStreamsOf(pid), 0, "a record stream was open before the hold");
    await startHold();
    await waitFor("the microphone to open", () => recordStreamsOf(pid) > 0, 30_000);

    await ear.reload();
    await waitFor("the microphone to close", () => recordStreamsOf(pid) === 0, 15_000);
    assert.match(program.output(), /hold to talk dropped: the agent-ear page went away/);

    // The reloaded page finds nothing open: its release has nothing to take.
    await ear.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    const released = await ear.evaluate(() =>
      window.__vorma.invoke("agent_listen_stop").then(
        () => "asked",
        (error) => String(error),
      ),
    );
    assert.notEqual(released, "asked", "a dropped hold's words were asked");
    assert.equal(recordStreamsOf(pid), 0);
  });

  test("the ear's browser tab closed mid-hold closes the microphone", async () => {
    const pid = program.child.pid;
    await startHold();
    await waitFor("the microphone to open", () => recordStreamsOf(pid) > 0, 30_000);

    // No page takes the closed one's place: the program hears only its channel end.
    await ear.close();
    await waitFor("the microphone to close", () => recordStreamsOf(pid) === 0, 15_000);

    ear = await openPage(
      browser,
      `${program.origin}/index.html?window=ear&label=agent-ear&token=${program.token}`,
    );
    await ear.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  });

  test("closing the ear mid-hold closes the microphone too", async () => {
    const pid = program.child.pid;
    await startHold();
    await waitFor("the microphone to open", () => recordStreamsOf(pid) > 0, 30_000);
    // What the ear's close button does: the ear is turned off and leaves the screen.
    await main.invoke("settings_set", { partial: { agentWindowEnabled: false } });
    await waitFor("the microphone to close", () => recordStreamsOf(pid) === 0, 15_000);
  });

  test("the program then quits cleanly", async () => {
    const code = await program.stop();
    assert.equal(code, 0, "the program did not end with 0");
    assert.doesNotMatch(program.output(), CRASH);
  });
});
