// The Exports tab of the settings view on the real back end: templates are
// added, edited with a live preview, duplicated and deleted; post-meeting
// actions come from the "Add action" presets and are renamed, reordered and
// deleted; a web-hook action keeps its credentials in the test keyring and
// its test request reaches a local server on 127.0.0.1 with them. Each change
// is checked in settings.json once settings:changed was heard. A folder action
// backfills the ended recordings into its folder.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingKeyringSession, serviceSecrets } from "./calendar_tools.mjs";
import { chooserClosed, goTo, openChooser } from "./chooser_tools.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { mark, openTab, readSettings, settingsPath, startSettingsRig, writtenSince } from "./settings_tools.mjs";

const skip = missingPrerequisite();
/** A local web-hook endpoint that records each request and answers `status`. */
async function hookServer() {
  const server = { requests: [], status: 204 };
  const listener = http.createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      server.requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(server.status, { "Content-Type": "text/plain" });
      res.end(server.status >= 400 ? "refused by the test" : "");
    });
  });
  await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
  server.url = `http://127.0.0.1:${listener.address().port}`;
  server.close = () => new Promise((resolve) => listener.close(resolve));
  return server;
}

describe("settings: the Exports tab", { skip, timeout: 240_000 }, () => {
  let rig;
  let place;
  let page;
  let hooks;
  const onDisk = () => readSettings(place);
  const tab = () => page.locator('[data-testid="exports-tab"]');
  const actionRow = (name) =>
    page.locator('[data-testid="export-action"]', {
      has: page.locator('[data-testid="export-action-name"]', { hasText: new RegExp(`^${name}$`) }),
    });
  const templateRow = (name) =>
    page.locator('[data-testid="export-template"]', {
      has: page.locator('[data-testid="export-template-name"]', { hasText: new RegExp(`^${name}$`) }),
    });

  // Waits until settings.json, read after a settings:changed heard since `from`, passes `check`.
  const written = (what, from, check) => writtenSince(page, place, from, what, check);
  // The sheet opens under its button; with the button mid-page there is room for it either way.
  async function openAddAction() {
    const button = page.getByRole("button", { name: "Add action" });
    await button.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await button.click();
  }

  before(async () => {
    hooks = await hookServer();
    rig = await startSettingsRig({ name: "settings-exports", prefix: "vorma-settings-exports-", servers: [hooks] });
    ({ place, page } = rig);
    await page.setViewportSize({ width: 1400, height: 1000 });
    await openTab(page, "Exports");
    await tab().waitFor({ timeout: 15_000 });
  });
  after(() => rig?.close());

  test("a new template is added with the default body, edited with a live preview, duplicated and deleted", async () => {
    const builtIn = onDisk().documentTemplates.length;
    let from = await mark(page);
    await page.getByRole("button", { name: "New template" }).click();
    let disk = await written("the new template", from, (d) => d.documentTemplates.length === builtIn + 1);
    const added = disk.documentTemplates.at(-1);
    assert.equal(added.name, "New template");
    assert.match(added.body, /^# \{title/);

    // The new template opens expanded; the preview renders the sample meeting.
    const row = templateRow("New template");
    const body = row.getByRole("textbox", { name: "Template body" });
    await body.waitFor();
    const preview = row.locator('[data-testid="export-template-preview"]');
    await waitFor("the first preview", async () => (await preview.textContent()).trim() !== "");
    assert.doesNotMatch(await preview.textContent(), /\{title/);

    // The sample transcript writes each speaker's name in bold, then a space and the text.
    await body.fill("{transcript}\n---\n{transcriptTimestamped}");
    await waitFor("the transcript preview", async () => (await preview.textContent()).includes("---"));
    const sample = await preview.textContent();
    assert.ok(sample.includes("**Ana** Shall we ship it?\n\n**Ben** Let us."), sample);
    assert.ok(sample.includes("**Ana** [00:02] Shall we ship it?\n\n**Ben** [00:05] Let us."), sample);

    from = await mark(page);
    await body.fill("# {title}\n\nPrepared for {participants}\n\n{summary}");
    await waitFor("the edited preview", async () => /^# .+\n\nPrepared for .+/.test(await preview.textContent()));
    // Leaving the field saves at once.
    await body.blur();
    assert.doesNotMatch(await preview.textContent(), /\{participants\}/);
    disk = await written("the edited body", from, (d) =>
      d.documentTemplates.some((t) => t.id === added.id && t.body.includes("Prepared for")),
    );
    await saveScreenshot(page, "settings-exports-template");

    from = await mark(page);
    await row.getByRole("button", { name: "Duplicate New template" }).click();
    disk = await written("the duplicate", from, (d) => d.documentTemplates.some((t) => t.name === "New template copy"));
    const copy = disk.documentTemplates.find((t) => t.name === "New template copy");
    assert.equal(copy.body, "# {title}\n\nPrepared for {participants}\n\n{summary}");
    assert.notEqual(copy.id, added.id);

    // The radio makes it the Export menu's default.
    from = await mark(page);
    // The radio is controlled: it shows checked only once the back end confirms, so
    // click and wait for the write rather than asking Playwright to see it flip at once.
    await page.getByRole("radio", { name: "Use New template copy by default" }).click();
    await written("the default template", from, (d) => d.defaultTemplateId === copy.id);

    for (const [name, id] of [["New template copy", copy.id], ["New template", added.id]]) {
      from = await mark(page);
      const del = templateRow(name).getByRole("button", { name: `Delete ${name}` });
      await del.click();
      await del.click();
      await written(`${name} deleted`, from, (d) => !d.documentTemplates.some((t) => t.id === id));
    }
    assert.equal(onDisk().documentTemplates.length, builtIn);
  });

  test("actions come from the presets and are renamed, reordered and deleted", async () => {
    const addPreset = async (label) => {
      await openAddAction();
      const sheet = page.locator('[data-testid="add-action-sheet"]');
      await sheet.getByRole("button", { name: new RegExp(`^${label}`) }).click();
    };
    let from = await mark(page);
    await addPreset("Export to a markdown file");
    let disk = await written("the folder action", from, (d) => d.postMeetingActions.length === 1);
    const folder = disk.postMeetingActions[0];
    assert.equal(folder.name, "Markdown file");
    assert.equal(folder.enabled, false);
    assert.deepEqual(folder.destination, {
      kind: "folder",
      directory: null,
      subfolderTemplate: null,
      filenameTemplate: null,
      audio: false,
      screenshots: false,
      renameOnTitleChange: false,
    });
    assert.deepEqual(folder.payload, { format: "document", templateId: null });
    assert.equal(await actionRow("Markdown file").locator('[data-testid="export-action-summary"]').textContent(), "Markdown to no folder chosen");

    from = await mark(page);
    await addPreset("Send to Slack");
    disk = await written("the Slack action", from, (d) => d.postMeetingActions.length === 2);
    const slack = disk.postMeetingActions[1];
    assert.deepEqual([slack.name, slack.destination], ["Slack", { kind: "slack", url: null }]);

    // Renamed as typed (the new action is open).
    from = await mark(page);
    const name = actionRow("Slack").getByRole("textbox", { name: "Action name" });
    await name.fill("Team channel");
    await name.blur();
    await written("the new name", from, (d) => d.postMeetingActions[1].name === "Team channel");

    // The folder action is still open from its adding.
    from = await mark(page);
    const subfolder = actionRow("Markdown file").getByRole("textbox", { name: "Subfolder" });
    await subfolder.fill(" {year}/{month} ");
    await subfolder.blur();
    await written("the subfolder rule", from, (d) => d.postMeetingActions[0].destination.subfolderTemplate === "{year}/{month}");
    await actionRow("Markdown file").getByRole("switch", { name: "Include screenshots" }).click();
    await written("the screenshots switch", from, (d) => d.postMeetingActions[0].destination.screenshots === true);
    const summary = actionRow("Markdown file").locator('[data-testid="export-action-summary"]');
    await waitFor("the summary", async () => (await summary.textContent()) === "Markdown to no folder chosen, with screenshots");

    from = await mark(page);
    await page.getByRole("button", { name: "Move Team channel up the list" }).click();
    await written("the new order", from, (d) => d.postMeetingActions[0].id === slack.id);
    assert.deepEqual(onDisk().postMeetingActions.map((a) => a.id), [slack.id, folder.id]);
    // The page draws the new order after the write: on a busy machine, a moment later.
    const up = page.getByRole("button", { name: "Move Team channel up the list" });
    await waitFor("the first action's up button off", () => up.isDisabled());

    from = await mark(page);
    await page.getByRole("switch", { name: "Auto-export with Team channel" }).click();
    await written("Auto-export on", from, (d) => d.postMeetingActions[0].enabled === true);
    await saveScreenshot(page, "settings-exports-actions");

    for (const [name, id] of [["Team channel", slack.id], ["Markdown file", folder.id]]) {
      from = await mark(page);
      const del = page.getByRole("button", { name: `Delete ${name}` });
      await del.click();
      await del.click();
      await written(`${name} deleted`, from, (d) => !d.postMeetingActions.some((a) => a.id === id));
    }
    await tab().getByText("No actions yet.", { exact: false }).waitFor();
  });

  test("a web hook keeps its credentials in the keyring and its test reaches the local server with them", { skip: missingKeyringSession() }, async () => {
    let from = await mark(page);
    await openAddAction();
    await page.locator('[data-testid="add-action-sheet"]').getByRole("button", { name: /^Send JSON to a webhook/ }).click();
    let disk = await written("the JSON web hook", from, (d) => d.postMeetingActions.some((a) => a.name === "JSON webhook"));
    const hook = disk.postMeetingActions.find((a) => a.name === "JSON webhook");
    const own = (d) => d.postMeetingActions.find((a) => a.id === hook.id);
    const row = actionRow("JSON webhook");

    from = await mark(page);
    const address = row.getByRole("textbox", { name: "Webhook URL" });
    await address.fill(`${hooks.url}/in/{title}`);
    await address.blur();
    await written("the address", from, (d) => own(d).destination.url === `${hooks.url}/in/{title}`);

    // The Authorization header goes to the keyring, never to the file.
    await row.getByRole("button", { name: "Add authorization header" }).click();
    await row.getByLabel("Authorization header value").fill("Bearer e2e-hook-token");
    await row.getByRole("button", { name: "Save", exact: true }).click();
    await row.locator('[data-testid="webhook-auth-masked"]').waitFor();
    const account = `vorma-webhook-auth-${hook.id}`;
    assert.equal(serviceSecrets("Vorma", "get", account).secret, "Bearer e2e-hook-token");
    await row.getByRole("button", { name: "Show", exact: true }).click();
    assert.equal(await row.getByLabel("Authorization header value").inputValue(), "Bearer e2e-hook-token");
    await row.getByRole("button", { name: "Cancel", exact: true }).click();

    // One custom header; a flagged one is kept but never sent.
    const headers = row.locator('[data-testid="webhook-headers"]');
    await headers.getByRole("button", { name: "Add header" }).click();
    await headers.getByLabel("Header name").last().fill("X-Team");
    await headers.getByLabel("Value").last().fill("blue");
    await headers.getByRole("button", { name: "Add header" }).click();
    await headers.getByLabel("Header name").last().fill("Authorization");
    await headers.getByText("This header is set automatically and won't be sent.").waitFor();
    await row.getByText("Save your custom header changes to include them in the test.").waitFor();
    await headers.getByRole("button", { name: "Save", exact: true }).click();
    await row.getByText("Send a small request now to confirm the URL, auth, and TLS settings work.").waitFor();
    const stored = await page.invoke("settings_get_webhook_headers", { actionId: hook.id });
    assert.deepEqual(stored, [{ name: "X-Team", value: "blue" }, { name: "Authorization", value: "" }]);

    await row.getByRole("button", { name: "Send test" }).click();
    await row.locator('[data-testid="webhook-test-result"]', { hasText: "Success" }).waitFor();
    assert.equal(hooks.requests.length, 1);
    const [request] = hooks.requests;
    assert.equal(request.method, "PUT");
    assert.equal(request.headers.authorization, "Bearer e2e-hook-token");
    assert.equal(request.headers["x-team"], "blue");
    assert.match(request.headers["content-type"], /^application\/json/);
    assert.equal(request.body, '{"test":true}');
    await saveScreenshot(page, "settings-exports-webhook");

    // A refusal is shown as the error text.
    hooks.status = 500;
    await row.getByRole("button", { name: "Send test" }).click();
    const failure = row.locator('[data-testid="webhook-test-result"]');
    await waitFor("the failed test", async () => (await failure.textContent()) !== "Success" && (await failure.isVisible()));
    assert.notEqual((await failure.textContent()).trim(), "");

    // Plain http to another machine: the form says so once saved, and the
    // credentials are never sent there.
    hooks.status = 200;
    assert.equal(await row.locator('[data-testid="webhook-unencrypted-warning"]').count(), 0);
    from = await mark(page);
    await address.fill("http://192.0.2.7/in/{title}");
    await address.blur();
    await written("the plain http address", from, (d) => own(d).destination.url === "http://192.0.2.7/in/{title}");
    await row.locator('[data-testid="webhook-unencrypted-warning"]').waitFor();
    const sentBefore = hooks.requests.length;
    await row.getByRole("button", { name: "Send test" }).click();
    await row.locator('[data-testid="webhook-test-result"]', { hasText: "unencrypted to 192.0.2.7" }).waitFor();
    assert.equal(hooks.requests.length, sentBefore);

    assert.doesNotMatch(fs.readFileSync(settingsPath(place), "utf8"), /e2e-hook-token/);
    from = await mark(page);
    const del = page.getByRole("button", { name: "Delete JSON webhook" });
    await del.click();
    await del.click();
    await written("the web hook deleted", from, (d) => !own(d));
    assert.equal(serviceSecrets("Vorma", "get", account).secret, null);
  });

  test("a folder action backfills the ended recordings into its folder", { skip: missingLibraryWriter() }, async () => {
    const start = 1746268200;
    writeLibrary(place, [
      [
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
        ["backfill-1", "Weekly sync", start, start + 1200],
      ],
      [
        "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', 'hello', 1, 2, ?)",
        ["backfill-1-line", "backfill-1", start + 5],
      ],
    ]);
    let from = await mark(page);
    await openAddAction();
    await page.locator('[data-testid="add-action-sheet"]').getByRole("button", { name: /^Export to a markdown file/ }).click();
    const disk = await written("the folder action", from, (d) => d.postMeetingActions.some((a) => a.name === "Markdown file"));
    const action = disk.postMeetingActions.find((a) => a.name === "Markdown file");
    // The folder is chosen in the shell's folder chooser.
    const folder = path.join(place.home, "exported");
    fs.mkdirSync(folder);
    from = await mark(page);
    await page.getByRole("button", { name: "Choose folder" }).click();
    const chooser = await openChooser(page, "Select Folder");
    await goTo(chooser, folder);
    await chooser.getByRole("button", { name: "Choose", exact: true }).click();
    await chooserClosed(page);
    await written("the folder", from, (d) => d.postMeetingActions.find((a) => a.id === action.id).destination.directory === folder);

    const row = actionRow("Markdown file");
    await row.getByText("1 completed recording can be exported in one shot.").waitFor();
    await row.getByRole("button", { name: "Export all" }).click();
    await row.locator('[data-testid="backfill-status"]', { hasText: "Exported 1 recording" }).waitFor();
    const files = fs.readdirSync(folder).filter((f) => f.endsWith(".md"));
    assert.equal(files.length, 1, JSON.stringify(fs.readdirSync(folder)));
    assert.match(fs.readFileSync(path.join(folder, files[0]), "utf8"), /Weekly sync/);

    from = await mark(page);
    const del = page.getByRole("button", { name: "Delete Markdown file" });
    await del.click();
    await del.click();
    await written("the folder action deleted", from, (d) => !d.postMeetingActions.some((a) => a.id === action.id));
  });
});
