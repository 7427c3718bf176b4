// The built program started over a settings.json with one bad part inside
// a nested key and one bad item of a list: the page's settings still hold
// every LLM profile and prompt and the other templates, and the first write
// keeps the stored file aside as settings.json.corrupt-<time>.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite } from "./harness.mjs";
import { readSettings, settingsPath, startSettingsRig } from "./settings_tools.mjs";

const WORK = "b7d1e2f3-0000-4000-8000-000000000001";
const HOME = "b7d1e2f3-0000-4000-8000-000000000002";
const profiles = [
  { id: WORK, name: "Work", provider: "openAi", model: "gpt-x", baseUrl: null },
  { id: HOME, name: "Home", provider: "ollama", model: "gemma3:4b", baseUrl: null },
];
const prompts = [
  { id: "short", name: "Short", body: "Be brief.", kind: "summary" },
  { id: "tidy", name: "Tidy", body: "Tidy up.", kind: "dictationCleanup" },
];

const ids = (list) => list.map((item) => item.id);
const asideNames = (place) =>
  fs.readdirSync(path.dirname(settingsPath(place))).filter((name) => name.startsWith("settings.json.corrupt-"));

describe("a settings.json read in part", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let rig;
  let stored;
  let templates;

  before(async () => {
    rig = await startSettingsRig({
      name: "settings_partial_read",
      prefix: "vorma-settings-partial-",
      settings: { llm: { profiles, prompts, summaryProfileId: HOME, summaryPromptId: "short" } },
      beforeStart: (place) => {
        const document = readSettings(place);
        document.llm.summaryPromptId = 7; // one wrong-typed scalar inside llm
        templates = [...ids(document.documentTemplates), "mine"];
        document.documentTemplates.push({ id: "mine", name: "Mine", body: "# {{title}}" });
        document.documentTemplates.push({ id: "broken", name: "Broken", body: 5 });
        stored = JSON.stringify(document, null, 2);
        fs.writeFileSync(settingsPath(place), stored);
      },
    });
  });
  after(() => rig?.close());

  test("only the bad member and the bad item fall back", async () => {
    const settings = await rig.page.invoke("settings_get");
    assert.deepEqual(settings.llm.profiles, profiles);
    assert.deepEqual(settings.llm.prompts, prompts);
    assert.equal(settings.llm.summaryProfileId, HOME);
    assert.equal(settings.llm.summaryPromptId, null);
    assert.deepEqual(ids(settings.documentTemplates), templates);
    assert.equal(fs.readFileSync(settingsPath(rig.place), "utf8"), stored, "untouched until the first write");
    assert.deepEqual(asideNames(rig.place), []);
  });

  test("the first write keeps the stored file aside", async () => {
    await rig.page.invoke("settings_set", { partial: { startHidden: true } });
    const aside = asideNames(rig.place);
    assert.equal(aside.length, 1);
    assert.equal(fs.readFileSync(path.join(path.dirname(settingsPath(rig.place)), aside[0]), "utf8"), stored);
    const written = readSettings(rig.place);
    assert.equal(written.startHidden, true);
    assert.deepEqual(written.llm.profiles, profiles);
    assert.deepEqual(ids(written.llm.prompts), ids(prompts));
    assert.deepEqual(ids(written.documentTemplates), templates);
  });
});
