// The settings lists through the page's channel, as the settings view calls
// them: document templates, post-meeting actions and dictation overrides are
// added, changed, reordered and deleted. Each change answers the whole
// document, is heard once as settings:changed and stands in settings.json; a
// refused change is heard as nothing; a web-hook action's keyring entries
// leave with it; and with settings.json unwritable every change still applies
// and the write error is heard as settings:persist-failed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingKeyringSession } from "./calendar_tools.mjs";
import { missingPrerequisite } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";
import { changesSince, mark, readSettings, settingsPath, startSettingsRig, waitForChange } from "./settings_tools.mjs";

const HEARD = ["settings:changed", "settings:persist-failed"];
const skip = missingPrerequisite();
const folderAction = (id) => ({
  id,
  name: `Folder ${id}`,
  enabled: true,
  destination: { kind: "folder", directory: "/tmp/notes" },
  payload: { format: "document", templateId: null },
});

const appRef = (appId) => ({ appId, appName: `App ${appId}` });

describe("settings lists", { skip, timeout: 180_000 }, () => {
  let rig;
  let page;
  const onDisk = () => readSettings(rig.place);

  // `cmd` answered; exactly one settings:changed heard, carrying the answer.
  async function change(cmd, args) {
    const from = await mark(page);
    const value = await page.invoke(cmd, args);
    await waitForChange(page, from, cmd);
    const changed = await changesSince(page, from);
    assert.equal(changed.length, 1, `${cmd} was heard once`);
    assert.deepEqual(changed[0].payload, value);
    return value;
  }

  // `cmd` refused with `message`; nothing heard up to the next change.
  async function refused(cmd, args, message) {
    const from = await mark(page);
    const answer = await page.attempt(cmd, args);
    assert.equal(answer.ok, false, `${cmd} was refused`);
    assert.match(answer.error, message);
    // The next change is heard alone: the refusal sent nothing before it.
    await change("settings_reorder_post_meeting_actions", { actionIds: [] });
    const heard = (await page.heard()).slice(from);
    assert.equal(heard.length, 1, JSON.stringify(heard.map((h) => h.event)));
  }

  before(async () => {
    rig = await startSettingsRig({ name: "settings-lists", prefix: "vorma-settings-lists-", events: HEARD });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("document templates are added, renamed and deleted with their references", async () => {
    let settings = await change("settings_add_post_meeting_action", {
      action: {
        ...folderAction("uses-default"),
        payload: { format: "document", templateId: "builtin-default" },
      },
    });
    settings = await change("settings_add_document_template", {
      template: { id: "meeting-brief", name: "Brief", body: "# {title}" },
    });
    assert.deepEqual(settings.documentTemplates.at(-1), {
      id: "meeting-brief",
      name: "Brief",
      body: "# {title}",
    });
    await refused(
      "settings_add_document_template",
      { template: { id: "meeting-brief", name: "Again", body: "" } },
      /^a document template with this id already exists$/,
    );

    settings = await change("settings_update_document_template", {
      templateId: "meeting-brief",
      partial: { id: "renamed", name: "Short brief" },
    });
    assert.deepEqual(settings.documentTemplates.at(-1), {
      id: "meeting-brief",
      name: "Short brief",
      body: "# {title}",
    });
    await refused(
      "settings_update_document_template",
      { templateId: "gone", partial: { name: "X" } },
      /^no document template with id gone$/,
    );

    settings = await change("settings_delete_document_template", { templateId: "builtin-default" });
    assert.deepEqual(
      settings.documentTemplates.map((t) => t.id),
      ["builtin-frontmatter", "builtin-transcript", "meeting-brief"],
    );
    assert.equal(settings.defaultTemplateId, "builtin-frontmatter");
    const action = settings.postMeetingActions.find((a) => a.id === "uses-default");
    assert.equal(action.payload.templateId, null);
    const disk = onDisk();
    assert.deepEqual(disk.documentTemplates, settings.documentTemplates);
    assert.equal(disk.defaultTemplateId, "builtin-frontmatter");

    await change("settings_delete_post_meeting_action", { actionId: "uses-default" });
  });

  test("post-meeting actions are added, merged, reordered and deleted", async () => {
    let settings = await change("settings_add_post_meeting_action", {
      action: {
        id: "slack-1",
        name: "Team channel",
        destination: { kind: "slack", url: "https://hooks.slack.example/old" },
        payload: { format: "json", sections: { summary: true }, dateFormat: "iso8601" },
      },
    });
    assert.equal(settings.postMeetingActions.at(-1).enabled, false);
    await change("settings_add_post_meeting_action", { action: folderAction("folder-1") });
    await refused(
      "settings_add_post_meeting_action",
      { action: folderAction("  ") },
      /^a post-meeting action id must not be empty$/,
    );

    settings = await change("settings_update_post_meeting_action", {
      actionId: "slack-1",
      partial: {
        destination: { url: "https://hooks.slack.example/new" },
        payload: { sections: { tags: true } },
      },
    });
    const slack = settings.postMeetingActions.find((a) => a.id === "slack-1");
    assert.deepEqual(slack.destination, { kind: "slack", url: "https://hooks.slack.example/new" });
    assert.equal(slack.payload.format, "json");
    assert.equal(slack.payload.dateFormat, "iso8601");
    assert.equal(slack.payload.sections.summary, true);
    assert.equal(slack.payload.sections.tags, true);
    await refused(
      "settings_update_post_meeting_action",
      { actionId: "nobody", partial: {} },
      /^no post-meeting action with id nobody$/,
    );

    settings = await change("settings_reorder_post_meeting_actions", {
      actionIds: ["folder-1", "x", "folder-1"],
    });
    assert.deepEqual(settings.postMeetingActions.map((a) => a.id), ["folder-1", "slack-1"]);
    assert.deepEqual(onDisk().postMeetingActions.map((a) => a.id), ["folder-1", "slack-1"]);

    for (const id of ["folder-1", "slack-1"])
      await change("settings_delete_post_meeting_action", { actionId: id });
    assert.deepEqual(onDisk().postMeetingActions, []);
  });

  test("a deleted web-hook action's keyring entries go with it", { skip: missingKeyringSession() }, async () => {
    await change("settings_add_post_meeting_action", {
      action: {
        id: "hook-1",
        name: "Hook",
        enabled: true,
        destination: { kind: "webhook", url: "https://hooks.example/in", method: "post" },
        payload: { format: "json" },
      },
    });
    await page.invoke("settings_set_webhook_auth", { actionId: "hook-1", value: "Bearer e2e-token" });
    await page.invoke("settings_set_webhook_headers", {
      actionId: "hook-1",
      headers: [{ name: "X-Team", value: "blue" }],
    });
    assert.equal(await page.invoke("settings_has_webhook_auth", { actionId: "hook-1" }), true);

    await change("settings_delete_post_meeting_action", { actionId: "hook-1" });
    assert.equal(await page.invoke("settings_has_webhook_auth", { actionId: "hook-1" }), false);
    assert.deepEqual(await page.invoke("settings_get_webhook_headers", { actionId: "hook-1" }), []);
    // The token never reached the file.
    assert.doesNotMatch(fs.readFileSync(settingsPath(rig.place), "utf8"), /e2e-token/);
  });

  test("a web-hook action turned into another kind gives up its keyring entries", { skip: missingKeyringSession() }, async () => {
    await change("settings_add_post_meeting_action", {
      action: {
        id: "hook-2",
        name: "Hook",
        enabled: true,
        destination: { kind: "webhook", url: "https://hooks.example/in", method: "post" },
        payload: { format: "json" },
      },
    });
    await page.invoke("settings_set_webhook_auth", { actionId: "hook-2", value: "Bearer e2e-kind-token" });
    await page.invoke("settings_set_webhook_headers", { actionId: "hook-2", headers: [{ name: "X-Team", value: "blue" }] });
    assert.equal(await page.invoke("settings_has_webhook_auth", { actionId: "hook-2" }), true);

    await change("settings_update_post_meeting_action", {
      actionId: "hook-2",
      partial: { destination: { kind: "folder" } },
    });
    assert.equal(await page.invoke("settings_has_webhook_auth", { actionId: "hook-2" }), false);
    assert.deepEqual(await page.invoke("settings_get_webhook_headers", { actionId: "hook-2" }), []);
    await change("settings_delete_post_meeting_action", { actionId: "hook-2" });
  });

  test("an override takes its applications from the older ones", async () => {
    await change("settings_add_dictation_override", {
      appOverride: { id: "A", apps: [appRef("x"), appRef("y")] },
    });
    let settings = await change("settings_add_dictation_override", {
      appOverride: { id: "B", apps: [appRef("y")], autoPaste: true },
    });
    assert.deepEqual(
      settings.dictationAppOverrides.map((o) => [o.id, o.apps.map((a) => a.appId)]),
      [["A", ["x"]], ["B", ["y"]]],
    );
    assert.deepEqual(settings.dictationAppOverrides[1], {
      id: "B",
      apps: [appRef("y")],
      cleanupEnabled: null,
      cleanupProfileId: null,
      cleanupPromptId: null,
      autoPaste: true,
    });

    // A patch that does not read fails nothing: the unchanged settings are
    // answered and heard, and the reason is heard as a persist failure.
    const from = await mark(page);
    const unchanged = await page.invoke("settings_update_dictation_override", {
      id: "A",
      patch: { cleanupEnabled: "sometimes" },
    });
    assert.deepEqual(unchanged.dictationAppOverrides, settings.dictationAppOverrides);
    const heard = await waitFor("the refused patch's events", async () => {
      const events = (await page.heard()).slice(from);
      return events.length >= 2 ? events : null;
    });
    assert.deepEqual(heard.map((h) => h.event), ["settings:persist-failed", "settings:changed"]);
    assert.match(heard[0].payload, /^merged settings failed to deserialize/);

    settings = await change("settings_remove_dictation_override", { id: "A" });
    assert.deepEqual(settings.dictationAppOverrides.map((o) => o.id), ["B"]);
    assert.deepEqual(onDisk().dictationAppOverrides, settings.dictationAppOverrides);
    await change("settings_remove_dictation_override", { id: "B" });
  });

  test("with settings.json unwritable every change still applies", async () => {
    const saved = fs.readFileSync(settingsPath(rig.place), "utf8");
    fs.rmSync(settingsPath(rig.place));
    fs.mkdirSync(path.join(settingsPath(rig.place), "in-the-way"), { recursive: true });
    try {
      const from = await mark(page);
      const settings = await page.invoke("settings_add_document_template", {
        template: { id: "unsaved", name: "Unsaved", body: "" },
      });
      assert.equal(settings.documentTemplates.at(-1).id, "unsaved");
      const heard = await waitFor("the failed write's events", async () => {
        const events = (await page.heard()).slice(from);
        return events.length >= 2 ? events : null;
      });
      assert.deepEqual(heard.map((h) => h.event), ["settings:persist-failed", "settings:changed"]);
      assert.match(heard[0].payload, /^write /);
      assert.deepEqual(heard[1].payload, settings);
    } finally {
      fs.rmSync(settingsPath(rig.place), { recursive: true, force: true });
      fs.writeFileSync(settingsPath(rig.place), saved);
    }
    // Once the file can be written again, the next change writes the whole document.
    const settings = await change("settings_delete_document_template", { templateId: "unsaved" });
    assert.deepEqual(onDisk().documentTemplates, settings.documentTemplates);
  });
});
