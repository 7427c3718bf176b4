// The Assistant and MCP tabs of the settings view, driven by clicks in the
// real program: the Assistant tab appears once the assistant is turned on;
// the name refuses a short first word and writes an accepted one; the other
// names, the backend and the model write the identity; a folder is added
// (the loopback shell's folder picker answers with a real folder of the
// test's HOME), renamed, given a command level (asked first for "Just run
// it") and removed; and each MCP permission writes only its own key. Every
// write is checked in settings.json after settings:changed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite, saveScreenshot, temporaryHome } from "./harness.mjs";
import {
  changesSince,
  mark,
  openTab,
  readSettings,
  startSettingsRig,
  waitForChange,
  waitForTab,
  writtenSince,
} from "./settings_tools.mjs";

const HEARD = ["settings:changed", "settings:persist-failed"];
const PERMISSIONS = [
  ["Read meetings", "readMeetings"],
  ["Read dictations", "readDictations"],
  ["Edit meetings", "editMeetings"],
  ["Schedule meetings", "scheduleMeetings"],
  ["Import files", "importFiles"],
];

describe("settings: assistant and MCP tabs", { skip: missingPrerequisite(), timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-settings-assistant-");
  const project = path.join(place.home, "projects", "acme");
  let rig;
  let page;
  // What the folder picker answers next; null passes the call to the program.
  let pickedFolder = null;

  const settingsFile = () => readSettings(place);
  // Runs `act` and answers settings.json once a settings:changed after it is heard.
  async function written(what, act) {
    const from = await mark(page);
    await act();
    await waitForChange(page, from, what);
    return settingsFile();
  }
  // Waits until settings.json satisfies `check` after `act` (one click may write twice).
  async function writtenUntil(what, act, check) {
    const from = await mark(page);
    await act();
    return writtenSince(page, place, from, what, check);
  }
  const content = () => page.getByTestId("settings-content");

  // The folder pick is answered here, on the page's channel, instead of in the shell's chooser.
  async function answeringFolderPicks(browser) {
    const context = await browser.newContext();
    await context.routeWebSocket(/.*/, (socket) => {
      const server = socket.connectToServer();
      socket.onMessage((message) => {
        const frame = JSON.parse(String(message));
        if (frame.t === "invoke" && frame.cmd === "export_pick_directory" && pickedFolder !== null) {
          socket.send(JSON.stringify({ t: "result", id: frame.id, ok: true, value: pickedFolder }));
          return;
        }
        server.send(message);
      });
    });
    return context;
  }

  before(async () => {
    fs.mkdirSync(project, { recursive: true });
    rig = await startSettingsRig({ name: "settings-assistant", place, events: HEARD, openIn: answeringFolderPicks });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("the Assistant tab appears once the assistant is turned on", async () => {
    await openTab(page, "MCP");
    assert.equal(await page.getByTestId("settings-tab-Assistant").count(), 0);
    const disk = await written("turning the assistant on", () =>
      page.invoke("settings_set_assistant_available", { on: true }),
    );
    // Turning it on makes no nameless identity: the name comes from the user.
    assert.equal(disk.experimental.assistant, true);
    assert.equal(disk.agents.identity, null);
    await page.getByTestId("settings-tab-Assistant").click();
    await waitForTab(page, "Assistant");
    await content().getByText("Give it a name.").waitFor();
    assert.equal(await content().getByText("Where it works").count(), 0);
  });

  test("the name refuses a short first word and writes an accepted one", async () => {
    const name = content().getByLabel("Assistant name");
    const from = await mark(page);
    await name.fill("Al Bundy");
    await name.press("Enter");
    await content().getByText("Give the assistant a name of three letters or more.").waitFor();
    // A later write is heard alone: the refusal sent nothing before it.
    await written("an empty partial", () => page.invoke("settings_set", { partial: {} }));
    assert.equal((await changesSince(page, from)).length, 1);

    await name.fill("Nova");
    const file = await written("the name", () => name.press("Enter"));
    assert.equal(file.agents.identity.name, "Nova");
    await content().getByTestId("assistant-badge").filter({ hasText: "NV" }).waitFor();
  });

  test("the voices region shows no error with the voice list in the build", async () => {
    // The region is a list or, without a voice pack, absent; never the error state.
    assert.ok(Array.isArray(await page.invoke("agent_voices")));
    assert.equal(await content().getByTestId("error-state").count(), 0);
  });

  test("other names, backend and model write the identity", async () => {
    const aliases = content().getByLabel("Other names");
    await aliases.fill("Novie");
    let file = await written("an alias", () => aliases.press("Enter"));
    assert.deepEqual(file.agents.identity.aliases, ["Novie"]);
    file = await written("removing the alias", () => content().getByRole("button", { name: "Remove Novie" }).click());
    assert.deepEqual(file.agents.identity.aliases, []);

    file = await written("the backend", () => content().getByRole("button", { name: "Codex", exact: true }).click());
    assert.equal(file.agents.identity.backend, "codex");

    const model = content().getByRole("combobox", { name: "Model" });
    await model.click();
    file = await written("a model", () => page.getByRole("option", { name: "GPT-6 Sol" }).click());
    assert.equal(file.agents.identity.model, "gpt-6-sol");
    await model.click();
    file = await written("the default model", () => page.getByRole("option", { name: "Default" }).click());
    assert.equal(file.agents.identity.model, null);

    file = await written("back to Claude Code", () => content().getByRole("button", { name: "Claude Code", exact: true }).click());
    assert.equal(file.agents.identity.backend, "claudeCode");
    await saveScreenshot(page, "settings-assistant-identity");
  });

  test("a folder is added, renamed, given a command level and removed", async () => {
    pickedFolder = project;
    let file = await written("adding the folder", () => content().getByRole("button", { name: "Choose folder" }).click());
    pickedFolder = null;
    assert.equal(file.agents.workspaces.length, 1);
    const [folder] = file.agents.workspaces;
    assert.equal(folder.dir, project);
    assert.equal(file.agents.activeId, folder.id);
    // The first folder opens.
    const row = content().getByTestId("assistant-folder");
    assert.equal(await row.getByRole("button", { name: "acme folder" }).getAttribute("aria-expanded"), "true");
    await row.getByText("In use").waitFor();

    const name = row.getByLabel("Folder name");
    await name.fill("Acme Two");
    file = await written("the folder name", () => name.press("Enter"));
    assert.equal(file.agents.workspaces[0].displayName, "Acme Two");

    file = await written("asking before commands", () => row.getByRole("button", { name: "Ask me first" }).click());
    assert.deepEqual(file.agents.workspaces[0].tools, ["bash"]);
    await row.getByText("Every command and MCP server call waits for you to allow it.").waitFor();

    // "Just run it" asks first; cancelling writes nothing.
    await row.getByRole("button", { name: "Just run it" }).click();
    const ask = page.getByRole("alertdialog", { name: "Run commands without asking?" });
    await ask.waitFor();
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    assert.equal(settingsFile().agents.workspaces[0].commands, file.agents.workspaces[0].commands);
    await row.getByRole("button", { name: "Just run it" }).click();
    file = await written("running commands without asking", () =>
      page.getByRole("alertdialog").getByRole("button", { name: "Run without asking" }).click(),
    );
    assert.equal(file.agents.workspaces[0].commands, "justRun");
    await saveScreenshot(page, "settings-assistant-folder");

    const remove = row.getByRole("button", { name: "Remove folder" });
    await remove.click();
    file = await written("removing the folder", () => row.getByRole("button", { name: "Click again to delete" }).click());
    assert.deepEqual(file.agents.workspaces, []);
    await content().getByRole("button", { name: "Choose folder" }).waitFor();
  });

  test("each MCP permission writes only its own key", async () => {
    await openTab(page, "MCP");
    await content().getByText("Local apps", { exact: true }).waitFor();
    for (const [label, key] of PERMISSIONS) {
      const before = settingsFile();
      const toggle = content().getByRole("switch", { name: label });
      const was = (await toggle.getAttribute("aria-checked")) === "true";
      const after = await writtenUntil(
        `the ${label} permission`,
        () => toggle.click(),
        (file) => file.mcpPermissions[key] === !was,
      );
      assert.deepEqual(after, { ...before, mcpPermissions: { ...before.mcpPermissions, [key]: !was } }, label);
      await page.locator(`[role="switch"][aria-label="${label}"][aria-checked="${!was}"]`).waitFor();
    }
    await saveScreenshot(page, "settings-mcp");
  });
});
