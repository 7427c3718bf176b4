// The assistant's identity through the page's bridge: naming it, the checks
// that refuse a change (and send nothing), speaking, removing it, and a
// settings.json that cannot be written. Each change is checked by its answer,
// the `settings:changed` the page hears and the file the program wrote.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingPrerequisite();
const HEARD = ["settings:changed", "settings:persist-failed"];

const settingsPath = (place) => path.join(place.dirs.XDG_DATA_HOME, "vorma/settings.json");
const settingsFile = (place) => JSON.parse(fs.readFileSync(settingsPath(place), "utf8"));

describe("assistant identity", { skip, timeout: 180_000 }, () => {
  let browser;
  let place;
  let program;
  let page;

  before(async () => {
    browser = await launchBrowser();
    place = temporaryHome("vorma-identity-");
    await completeOnboarding(browser, place);
    program = await startProgram({ name: "agent-identity", place });
    page = await openListeningPage(browser, program.url, HEARD);
  });

  after(async () => {
    await browser?.close();
    await program?.stop();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  const heard = async (event) => (await page.heard()).filter((h) => h.event === event);
  // The settings:changed events heard after `count` of them, once `want` have come.
  const changesAfter = async (count, want) => {
    await waitFor(`${want} settings:changed`, async () => (await heard("settings:changed")).length >= count + want);
    return (await heard("settings:changed")).slice(count);
  };

  test("a refusal sends nothing; naming the assistant is stored and sent once", async () => {
    const before = (await heard("settings:changed")).length;
    const refusals = [
      ["settings_set_agent_speaks", { speaks: false }, "no assistant is set up"],
      ["settings_patch_agent_identity", { patch: { backend: "codex" } }, "Name the assistant first."],
      [
        "settings_patch_agent_identity",
        { patch: { name: "Al Smith" } },
        "Give the assistant a name of three letters or more.",
      ],
      [
        "settings_patch_agent_identity",
        { patch: { name: "Nova", voice: "Aoede" } },
        "That voice is not in the voice pack.",
      ],
    ];
    for (const [cmd, args, message] of refusals) {
      const answer = await page.attempt(cmd, args);
      assert.equal(answer.ok, false, `${cmd} ${JSON.stringify(args)}`);
      assert.equal(answer.error, message);
    }

    const answer = await page.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
    assert.deepEqual(answer.agents.identity, {
      name: "Nova",
      aliases: [],
      backend: "claudeCode",
      mode: "silent",
      speaks: true,
      heardFrom: "onlyMe",
      readsLibrary: false,
      model: null,
    });
    // Only the accepted change was sent, with the whole document it answered.
    const sent = await changesAfter(before, 1);
    assert.equal(sent.length, 1);
    assert.deepEqual(sent[0].payload, answer);
    const file = settingsFile(place);
    assert.deepEqual(file.agents, answer.agents);
    assert.equal("voice" in file.agents.identity, false);
  });

  test("the model is checked against the back end as it stands", async () => {
    const codex = await page.invoke("settings_patch_agent_identity", {
      patch: { backend: "codex", model: "gpt-6-sol" },
    });
    assert.equal(codex.agents.identity.backend, "codex");
    assert.equal(codex.agents.identity.model, "gpt-6-sol");
    for (const model of ["gpt-5.5", "GPT-6-SOL"]) {
      const refused = await page.attempt("settings_patch_agent_identity", { patch: { model } });
      assert.deepEqual(refused, { ok: false, error: "That model isn't one this backend offers." });
    }
    // Back to Claude Code without naming a model: Codex's model goes.
    const back = await page.invoke("settings_patch_agent_identity", { patch: { backend: "claudeCode" } });
    assert.equal(back.agents.identity.model, null);
    assert.equal(settingsFile(place).agents.identity.model, null);
  });

  test("speaking and removing the assistant", async () => {
    const quiet = await page.invoke("settings_set_agent_speaks", { speaks: false });
    assert.equal(quiet.agents.identity.speaks, false);
    assert.equal(settingsFile(place).agents.identity.speaks, false);

    const before = (await heard("settings:changed")).length;
    for (let i = 0; i < 2; i += 1) {
      const removed = await page.invoke("settings_delete_agent_identity");
      assert.equal(removed.agents.identity, null);
    }
    // Removing when there is none still writes and tells the windows.
    assert.equal((await changesAfter(before, 2)).length, 2);
    assert.equal(settingsFile(place).agents.identity, null);
  });

  test("with settings.json unwritable the change stands and the write error is heard", async () => {
    const file = settingsPath(place);
    fs.rmSync(file);
    fs.mkdirSync(file);
    try {
      const failures = (await heard("settings:persist-failed")).length;
      const answer = await page.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
      assert.equal(answer.agents.identity.name, "Nova");
      const failed = await waitFor("settings:persist-failed", async () => {
        const all = await heard("settings:persist-failed");
        return all.length > failures ? all.slice(failures) : null;
      });
      assert.equal(typeof failed[0].payload, "string");
      assert.ok(failed[0].payload.length > 0);
      // The running program holds the change.
      const again = await page.invoke("settings_set_agent_speaks", { speaks: true });
      assert.equal(again.agents.identity.name, "Nova");
    } finally {
      fs.rmSync(file, { recursive: true, force: true });
    }
  });
});
