// The LLMs tab of the settings view in the built program: a profile added
// from the sheet under a unique name, its key saved to the test keyring and
// shown from it, an Ollama profile whose model is pulled from the local
// Ollama server, and the activity rows of real summary runs, cleared.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingKeyringSession, missingSecretReader, serviceSecrets } from "./calendar_tools.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { startModelServer } from "./model_server.mjs";
import { startOllamaServer } from "./ollama_server.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, readSettings, startSettingsRig, tabContent } from "./settings_tools.mjs";

const KEY = "sk-e2e-settings-tab-key";
const MEETING = "7c3e1a52-4b9d-4e0f-8a61-3d2b5c7e9f10";
const FIRST_OPENAI = "a1b2c3d4-0000-4000-8000-000000000001";
const FAKE = "a1b2c3d4-0000-4000-8000-000000000002";

const keyring = (op, account) => serviceSecrets("Vorma", op, account);
const meetingRows = () => {
  const ended = Date.now() / 1000 - 600;
  return [
    [
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, 'Planning sync', ?, ?, 'ended', 'manual')",
      [MEETING, ended - 120, ended],
    ],
    [
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES (?, ?, 'microphone', ?, 0, 8, ?)",
      [`${MEETING.slice(0, -2)}11`, MEETING, "We ship the release on Friday.", ended],
    ],
  ];
};

const startSettings = (baseUrl) => ({
  autoSummarize: false,
  generateChapters: false,
  generateActionPoints: false,
  llm: {
    profiles: [
      { id: FIRST_OPENAI, name: "OpenAI", provider: "openAi", model: null, baseUrl: null },
      { id: FAKE, name: "Fake model", provider: "custom", model: "fake-1", baseUrl },
    ],
    summaryProfileId: FAKE,
  },
});

describe("the LLMs tab", { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 180_000 }, () => {
  let rig;
  let page;
  let model;
  let ollama;
  const added = [];

  const settingsFile = () => readSettings(rig.place);
  const profiles = () => settingsFile().llm.profiles;
  const content = () => tabContent(page, "LLMs");
  const profileRow = (id) => content().locator(`[data-testid="llm-profile"][data-profile-id="${id}"]`);

  async function addFromSheet(provider) {
    const known = new Set(profiles().map((p) => p.id));
    await content().getByRole("button", { name: "Add an LLM" }).click();
    await page.locator(`[data-testid="add-llm-sheet"] [data-provider="${provider}"]`).click();
    const profile = await waitFor(`the new ${provider} profile in settings.json`, () => profiles().find((p) => !known.has(p.id)));
    added.push(profile.id);
    await profileRow(profile.id).locator('[data-testid="llm-profile-editor"]').waitFor();
    return profile;
  }

  before(async () => {
    model = await startModelServer();
    ollama = await startOllamaServer({
      models: [{ name: "gemma3:4b", size: 3_338_801_804, digest: "a2af6cc3eb7f", details: { parameter_size: "4.3B" } }],
    });
    rig = await startSettingsRig({
      name: "settings_llms",
      prefix: "vorma-settings-llms-",
      settings: startSettings(model.baseUrl),
      beforeStart: (place) => writeLibrary(place, meetingRows()),
      env: { VORMA_OLLAMA_BASE: ollama.base },
      events: ["settings:changed", "db:invalidated"],
      servers: [model, ollama],
    });
    ({ page } = rig);
    await openTab(page, "LLMs");
  });

  after(async () => {
    await rig?.close();
    if (!missingSecretReader()) for (const id of added) keyring("clear", `vorma-llm-${id}`);
  });

  test("a second OpenAI profile is added as \"OpenAI 2\" and opens", async () => {
    const profile = await addFromSheet("openAi");
    assert.deepEqual(
      { ...profile, id: undefined },
      { id: undefined, name: "OpenAI 2", provider: "openAi", model: null, baseUrl: null },
    );
    assert.match(profile.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    // Choosing a suggested model writes just the model.
    await profileRow(profile.id).getByText("GPT-5.4 mini").click();
    await waitFor("the model in settings.json", () => profiles().find((p) => p.id === profile.id)?.model === "gpt-5.4-mini");
    await saveScreenshot(page, "settings-llms-openai-profile");
  });

  test("a key is saved to the keyring and shown from it", { skip: missingKeyringSession() }, async () => {
    const id = added[0];
    const row = profileRow(id);
    await row.getByRole("button", { name: "Add API key" }).click();
    await row.getByPlaceholder("Enter your API key").fill(KEY);
    await row.getByRole("button", { name: "Save" }).click();
    await row.getByText("Saved · stored securely").waitFor();
    assert.equal(keyring("get", `vorma-llm-${id}`).secret, KEY);
    assert.ok(!JSON.stringify(settingsFile()).includes(KEY), "the key reached settings.json");

    await row.getByRole("button", { name: "Show" }).click();
    const field = row.getByPlaceholder("Enter your API key");
    await waitFor("the shown key", async () => (await field.inputValue()) === KEY);
    assert.equal(await field.getAttribute("type"), "text");
    await row.getByRole("button", { name: "Cancel" }).click();

    await row.getByRole("button", { name: "Remove", exact: true }).click();
    await row.getByRole("button", { name: "Add API key" }).waitFor();
    assert.equal(keyring("get", `vorma-llm-${id}`).secret, null);
  });

  test("an Ollama profile lists the installed models and selects a pulled one by its installed name", async () => {
    const profile = await addFromSheet("ollama");
    assert.equal(profile.name, "Ollama");
    const row = profileRow(profile.id);
    await row.locator('[data-testid="ollama-installed"]').getByText("gemma3:4b").waitFor();
    assert.match(await row.locator('[data-testid="ollama-installed"]').innerText(), /3\.1 GB/);

    // The radio shows the choice once settings:changed brings it back.
    await row.getByRole("radio", { name: "gemma3:4b" }).click();
    await waitFor("gemma3:4b chosen", () => profiles().find((p) => p.id === profile.id)?.model === "gemma3:4b");

    ollama.pullScript([
      { text: '{"status":"pulling manifest"}\n' },
      { text: '{"status":"success"}\n', delayMs: 400 },
    ]);
    await row.getByRole("button", { name: "Pull llama3.2" }).click();
    // The server installs the pull under its ":latest" tag.
    ollama.setModels([
      { name: "gemma3:4b", size: 3_338_801_804, details: { parameter_size: "4.3B" } },
      { name: "llama3.2:latest", size: 2_019_393_189, details: { parameter_size: "3.2B" } },
    ]);
    await waitFor("the pulled model chosen", () => profiles().find((p) => p.id === profile.id)?.model === "llama3.2:latest");
    // The radio is drawn from the settings the back end sends back after the
    // write, so it may show unchecked for a moment after the file has it.
    const pulled = row.getByRole("radio", { name: "llama3.2:latest" });
    await waitFor("the pulled model's radio checked", () => pulled.isChecked());
    const pulls = ollama.requests.filter((r) => r.path === "/api/pull").map((r) => r.body.model);
    assert.deepEqual(pulls, ["llama3.2"]);
    await saveScreenshot(page, "settings-llms-ollama");
  });

  test("a Codex model is chosen from its select, which closes on the choice", async () => {
    const profile = await addFromSheet("codex");
    const row = profileRow(profile.id);
    const select = row.getByRole("combobox", { name: "Model" });
    await select.click();
    await row.getByRole("option", { name: "GPT-6 Sol" }).click();
    await waitFor("the Codex model in settings.json", () => profiles().find((p) => p.id === profile.id)?.model === "gpt-6-sol");
    await waitFor("the select showing the choice", async () => (await select.innerText()).includes("GPT-6 Sol"));
    assert.equal(await select.getAttribute("aria-expanded"), "false");
    assert.equal(await row.getByRole("listbox").count(), 0);
  });

  test("the rows of real summary runs are listed, and cleared", async () => {
    model.script({ pieces: ["## Decisions\n\n", "Ship on Friday."] });
    model.script({ pieces: [JSON.stringify({ title: "Release planning", chapters: [], actionPoints: [] })] });
    await page.invoke("llm_summarize", { meetingId: MEETING, profileId: FAKE, promptId: null, persistRecipe: false });
    const rows = await waitFor("the summary's activity row", async () => {
      const list = await page.invoke("activity_list", { kind: "llm", cursorStartedAt: null, cursorId: null });
      return list.some((r) => r.reason === "summary-manual") && list;
    });
    const summary = rows.find((r) => r.reason === "summary-manual");
    assert.equal(summary.what, "Summarised “Planning sync”");

    const list = content().locator('[data-testid="activity-list-llm"]');
    const shown = list.locator('[data-testid="activity-row"]').filter({ hasText: "Summarised “Planning sync”" });
    await shown.first().waitFor({ timeout: 15_000 });
    const text = await shown.first().innerText();
    assert.ok(text.includes("You asked for it"), text);
    assert.ok(text.includes("fake-1"), text);
    await list.scrollIntoViewIfNeeded();
    await saveScreenshot(page, "settings-llms-activity");

    await list.getByRole("button", { name: "Clear", exact: true }).click();
    await list.getByText("This deletes every model row kept here.").waitFor();
    await list.getByRole("button", { name: "Clear it" }).click();
    await list.getByText("Nothing yet. Summaries, dictation cleanups, and the built-in model loading will show up here.").waitFor();
    assert.deepEqual(await page.invoke("activity_list", { kind: "llm", cursorStartedAt: null, cursorId: null }), []);
  });
});
