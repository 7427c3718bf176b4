// The assistant's workspaces through the page's bridge, on real folders in
// the test's HOME: a link to a workspace's folder adds nothing, relative
// paths and files are refused, renames that collide by their words are
// refused, and moving Claude Code to "justRun" asks first. Each change is
// heard once as settings:changed with the whole document and lands in
// settings.json; a refusal is heard as nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { completeOnboarding, launchBrowser, missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";

const HEARD_EVENTS = ["settings:changed", "settings:persist-failed"];

describe("assistant workspaces", { skip: missingPrerequisite(), timeout: 180_000 }, () => {
  const place = temporaryHome("vorma-workspaces-");
  const folder = (...parts) => path.join(place.home, "folders", ...parts);
  let browser;
  let program;
  let page;
  let firstId;

  before(async () => {
    fs.mkdirSync(folder("acme"), { recursive: true });
    fs.mkdirSync(folder("clients", "Acme"), { recursive: true });
    fs.symlinkSync(folder("acme"), folder("acme-link"));
    fs.writeFileSync(folder("notes.txt"), "not a folder");
    browser = await launchBrowser();
    await completeOnboarding(browser, place);
    program = await startProgram({ name: "workspaces", place });
    page = await openListeningPage(browser, program.url, HEARD_EVENTS);
  });

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  const settingsFile = () =>
    JSON.parse(fs.readFileSync(path.join(place.dirs.XDG_DATA_HOME, "vorma/settings.json"), "utf8"));
  const changesFrom = async (from) =>
    (await page.heard()).slice(from).filter((h) => h.event === "settings:changed");
  // Runs `cmd` and answers its value once its one settings:changed is heard,
  // carrying the document `documentOf` finds in the value (null: not checked).
  const change = async (cmd, args, documentOf = (value) => value) => {
    const from = (await page.heard()).length;
    const value = await page.invoke(cmd, args);
    const heard = await waitFor(`settings:changed after ${cmd}`, async () => {
      const changes = await changesFrom(from);
      return changes.length > 0 ? changes : null;
    });
    assert.equal(heard.length, 1);
    const document = documentOf(value);
    if (document !== null) assert.deepEqual(heard[0].payload, document);
    return value;
  };
  // Runs `cmd`, expects it to fail with `error`, and checks nothing was heard.
  const refused = async (cmd, args, error) => {
    const from = (await page.heard()).length;
    const answer = await page.attempt(cmd, args);
    assert.equal(answer.ok, false);
    assert.ok(answer.error.includes(error), answer.error);
    // Events keep their order: once a later change is heard, the refusal
    // had sent nothing before it.
    await change("settings_set", { partial: {} }, () => null);
    assert.equal((await changesFrom(from)).length, 1);
  };

  test("folders are added once, however they are named", async () => {
    let settings = await change("settings_add_agent_workspace", { dir: folder("acme") });
    assert.equal(settings.agents.workspaces.length, 1);
    const [acme] = settings.agents.workspaces;
    firstId = acme.id;
    assert.match(acme.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(acme.dir, folder("acme"));
    assert.equal(acme.displayName, "acme");
    assert.equal(acme.webSearch, true);
    assert.equal(acme.commands, "confirm");
    assert.deepEqual(acme.tools, []);
    assert.equal(settings.agents.activeId, acme.id);
    assert.equal(typeof acme.usedAt, "number");

    settings = await change("settings_add_agent_workspace", { dir: folder("acme-link") });
    assert.equal(settings.agents.workspaces.length, 1);
    settings = await change("settings_add_agent_workspace", { dir: folder("acme") + "/" });
    assert.equal(settings.agents.workspaces.length, 1);

    await refused("settings_add_agent_workspace", { dir: "Work" }, "Choose the folder using its full path.");
    await refused("settings_add_agent_workspace", { dir: folder("notes.txt") }, "That folder doesn't exist.");

    settings = await change("settings_add_agent_workspace", { dir: folder("clients", "Acme") });
    assert.deepEqual(
      settings.agents.workspaces.map((w) => w.displayName),
      ["acme", "Acme"],
    );
    // The first folder stays the active one.
    assert.equal(settings.agents.activeId, firstId);
    assert.deepEqual(settingsFile().agents, settings.agents);
  });

  test("a name that sounds like another folder's is refused", async () => {
    for (const name of ["ACME", "Acme 2", "acme!"])
      await refused(
        "settings_set_workspace_name",
        { workspaceId: firstId, name },
        "Another folder is already called that.",
      );
    const settings = await change("settings_set_workspace_name", { workspaceId: firstId, name: "  Acme Two " });
    assert.equal(settings.agents.workspaces[0].name, "Acme Two");
    assert.equal(settings.agents.workspaces[0].displayName, "Acme Two");
    assert.equal(settingsFile().agents.workspaces[0].name, "Acme Two");
  });

  test("commands that just run under Claude Code ask first", async () => {
    const ask = { workspaceId: firstId, choice: "justRun", confirmed: false };
    const from = (await page.heard()).length;
    assert.deepEqual(await page.invoke("settings_set_workspace_commands", ask), {
      kind: "needsConfirmation",
      dir: folder("acme"),
    });
    assert.deepEqual(settingsFile().agents.workspaces[0].tools, []);

    const written = await change(
      "settings_set_workspace_commands",
      { ...ask, confirmed: true },
      (value) => value.settings,
    );
    assert.equal(written.kind, "written");
    assert.deepEqual(written.settings.agents.workspaces[0].tools, ["bash"]);
    assert.equal(written.settings.agents.workspaces[0].commands, "justRun");
    // Only the confirmed call was heard.
    assert.equal((await changesFrom(from)).length, 1);

    // Already unconfined: no second question.
    const again = await change("settings_set_workspace_commands", ask, (value) => value.settings);
    assert.equal(again.kind, "written");
  });

  test("deleting the active workspace leaves none active", async () => {
    const settings = await change("settings_delete_agent_workspace", { workspaceId: firstId });
    assert.equal(settings.agents.activeId, null);
    assert.deepEqual(
      settings.agents.workspaces.map((w) => w.displayName),
      ["Acme"],
    );
    await refused("settings_select_agent_workspace", { workspaceId: firstId }, `no workspace with id ${firstId}`);
  });
});
