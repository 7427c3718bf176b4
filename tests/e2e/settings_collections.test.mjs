// The settings collections through the page's channel: a language-model
// profile is added, refused as a duplicate, given a key, saved while
// settings.json cannot be written, and deleted; each step is checked by the
// answer, the `settings:changed` and `settings:persist-failed` events the page
// hears, settings.json on disk and the Secret Service's entry.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite } from "./harness.mjs";
import { missingKeyringSession, missingSecretReader, serviceSecrets } from "./calendar_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { readSettings, settingsPath as settingsFile, startSettingsRig } from "./settings_tools.mjs";

const HEARD_EVENTS = ["settings:changed", "settings:persist-failed"];
const PROFILE = "5d2c1f0e-8f3a-4c1b-9e7d-000000000001";
const OTHER = "5d2c1f0e-8f3a-4c1b-9e7d-000000000002";
const KEY = "sk-e2e-not-a-real-key";

const profile = (id, name) => ({
  id,
  name,
  provider: "openAi",
  model: " gpt-4o ",
  baseUrl: " https://api.example.test/v1/chat/completions/ ",
});

const keyring = (op, account) => serviceSecrets("Vorma", op, account);
const storedKey = (profileId) => keyring("get", `vorma-llm-${profileId}`).secret;

const skip = missingPrerequisite();

describe("settings collections through the channel", { skip, timeout: 180_000 }, () => {
  let rig;
  let page;
  let settingsPath;

  const onDisk = () => readSettings(rig.place);
  // The events heard since `from`, once a later round trip has come back:
  // anything the program sent before that answer has arrived.
  const heardSince = async (from) => {
    await page.invoke("settings_get");
    return (await page.heard()).slice(from);
  };
  const changesSince = async (from) =>
    (await heardSince(from)).filter((h) => h.event === "settings:changed");

  before(async () => {
    rig = await startSettingsRig({
      name: "settings_collections",
      prefix: "vorma-settings-collections-",
      events: HEARD_EVENTS,
    });
    ({ page } = rig);
    settingsPath = settingsFile(rig.place);
  });
  after(async () => {
    try {
      await rig?.close();
    } finally {
      if (!missingSecretReader()) for (const id of [PROFILE, OTHER]) keyring("clear", `vorma-llm-${id}`);
    }
  });

  test("an added profile is announced once with the whole document and saved", async () => {
    const from = (await page.heard()).length;
    const answer = await page.invoke("settings_add_llm_profile", { profile: profile(PROFILE, "Work") });
    const added = answer.llm.profiles.find((p) => p.id === PROFILE);
    assert.deepEqual(added, {
      id: PROFILE,
      name: "Work",
      provider: "openAi",
      model: "gpt-4o",
      baseUrl: "https://api.example.test/v1",
    });
    await waitFor("settings:changed", async () => (await page.heard()).length > from);
    const changes = await changesSince(from);
    assert.equal(changes.length, 1);
    assert.deepEqual(changes[0].payload, answer);
    assert.deepEqual(onDisk().llm.profiles.find((p) => p.id === PROFILE), added);
  });

  test("a duplicate id is refused and announces nothing", async () => {
    const before = fs.readFileSync(settingsPath, "utf8");
    const from = (await page.heard()).length;
    const answer = await page.attempt("settings_add_llm_profile", { profile: profile(PROFILE, "Twin") });
    assert.deepEqual(answer, { ok: false, error: "an LLM profile with this id already exists" });
    assert.deepEqual(await heardSince(from), []);
    assert.equal(fs.readFileSync(settingsPath, "utf8"), before);
  });

  test("a base address is cleaned once: saving the cleaned text again keeps it", async () => {
    const forms = [
      ["https://api.example.test/v1/chat/completions/completions", "https://api.example.test/v1"],
      ["https://api.example.test/v1/responses/chat/completions/", "https://api.example.test/v1"],
      [" https://api.example.test/v1// ", "https://api.example.test/v1"],
      ["https://api.example.test/proxy", "https://api.example.test/proxy"],
    ];
    for (const [typed, cleaned] of forms) {
      for (const sent of [typed, cleaned]) {
        const answer = await page.invoke("settings_update_llm_profile", {
          profileId: PROFILE,
          partial: { baseUrl: sent },
        });
        assert.equal(answer.llm.profiles.find((p) => p.id === PROFILE).baseUrl, cleaned, sent);
        assert.equal(onDisk().llm.profiles.find((p) => p.id === PROFILE).baseUrl, cleaned, sent);
      }
    }
  });

  test("a profile's key stands in the Secret Service and goes with the profile", { skip: missingKeyringSession() }, async () => {
    assert.equal(await page.invoke("settings_set_api_key", { profileId: PROFILE, apiKey: KEY }), null);
    assert.equal(storedKey(PROFILE), KEY);
    assert.equal(await page.invoke("settings_has_api_key", { profileId: PROFILE }), true);
    assert.ok(!fs.readFileSync(settingsPath, "utf8").includes(KEY), "the key reached settings.json");

    await page.invoke("settings_set", { partial: { llm: { summaryProfileId: PROFILE } } });
    const from = (await page.heard()).length;
    const answer = await page.invoke("settings_delete_llm_profile", { profileId: PROFILE });
    assert.equal(answer.llm.profiles.some((p) => p.id === PROFILE), false);
    assert.equal(answer.llm.summaryProfileId, "local");
    assert.equal(onDisk().llm.summaryProfileId, "local");
    assert.equal(storedKey(PROFILE), null);
    assert.equal((await changesSince(from)).length, 1);
  });

  test("with settings.json unwritable a change still applies and the write error is heard", async () => {
    fs.rmSync(settingsPath);
    fs.mkdirSync(path.join(settingsPath, "inside"), { recursive: true });
    try {
      const from = (await page.heard()).length;
      const answer = await page.invoke("settings_add_llm_profile", { profile: profile(OTHER, "Other") });
      assert.ok(answer.llm.profiles.some((p) => p.id === OTHER));
      const heard = await heardSince(from);
      const failures = heard.filter((h) => h.event === "settings:persist-failed");
      assert.equal(failures.length, 1);
      assert.match(failures[0].payload, /^write .*settings\.json/);
      const changes = heard.filter((h) => h.event === "settings:changed");
      assert.equal(changes.length, 1);
      assert.deepEqual(changes[0].payload, answer);
      const now = await page.invoke("settings_get");
      assert.ok(now.llm.profiles.some((p) => p.id === OTHER), "the change did not stay in memory");

      // A deletion that cannot be saved keeps the key for the profile that comes back.
      if (!missingSecretReader()) {
        await page.invoke("settings_set_api_key", { profileId: OTHER, apiKey: KEY });
        const gone = await page.invoke("settings_delete_llm_profile", { profileId: OTHER });
        assert.equal(gone.llm.profiles.some((p) => p.id === OTHER), false);
        assert.equal(storedKey(OTHER), KEY);
      }
    } finally {
      fs.rmSync(settingsPath, { recursive: true, force: true });
    }
  });
});
