// Values the settings document must not take, sent through the running
// program's command channel as any page could send them: an unknown choice
// (the speech tier among them), a number outside its range and an oversized
// text are refused with a text naming the setting, and neither the document
// nor settings.json changes. A settings.json that already holds such values
// (an older or hand-edited file) still loads, brought into range. An unknown
// mute source is refused too. The page shows a refusal's own sentence, and
// its disk advice only when settings.json could not be written.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { attemptIn, invokeIn, missingPrerequisite, startProgram } from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { readSettings, settingsPath, startSettingsRig } from "./settings_tools.mjs";

const skip = missingPrerequisite();
const MiB = 1024 * 1024;

describe("settings: refused values", { skip, timeout: 180_000 }, () => {
  let rig;
  let page;
  const fileText = () => fs.readFileSync(settingsPath(rig.place), "utf8");

  before(async () => {
    rig = await startSettingsRig({
      name: "settings-refusals",
      prefix: "vorma-settings-refusals-",
      settings: { asrModelVersion: "v2", uiScale: 120 },
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  test("settings_set refuses each bad value with its setting's name and changes nothing", async () => {
    const cases = [
      [{ asrModelVersion: "x" }, "asrModelVersion=x is not a known value (expected one of: v2, fast, v3); settings unchanged"],
      [
        { notifications: { displayDurationMs: 100 } },
        "notifications.displayDurationMs=100 is out of range (expected 2000 to 15000); settings unchanged",
      ],
      [{ uiScale: 400 }, "uiScale=400 is out of range (expected 75 to 150, or null); settings unchanged"],
      [
        { warmPolicy: { llm: "sometimes" } },
        "warmPolicy.llm=sometimes is not a known value (expected one of: preWarm, keepWarm, evictOnIdle); settings unchanged",
      ],
      [{ hotkey: "k".repeat(MiB) }, `hotkey is longer than 64 KiB (${MiB} bytes); settings unchanged`],
      [
        { llm: { prompts: [{ id: "p1", name: "Big", body: "b".repeat(2 * MiB), kind: "summary" }] } },
        `llm.prompts[0].body is longer than 1 MiB (${2 * MiB} bytes); settings unchanged`,
      ],
    ];
    const changes = async () => (await page.heard()).filter((h) => h.event === "settings:changed").length;
    const heardBefore = await changes();
    const document = await invokeIn(page, "settings_get");
    const onDisk = fileText();
    assert.equal(readSettings(rig.place).asrModelVersion, "v2");
    for (const [partial, error] of cases) {
      assert.deepEqual(await attemptIn(page, "settings_set", { partial }), { ok: false, error }, JSON.stringify(partial).slice(0, 80));
      assert.equal(fileText(), onDisk, "settings.json is untouched");
    }
    assert.deepEqual(await invokeIn(page, "settings_get"), document);
    assert.equal(await changes(), heardBefore, "no settings:changed for a refusal");

    // The checks refuse only what is bad: the same keys with good values are written.
    assert.deepEqual(await attemptIn(page, "settings_set", { partial: { asrModelVersion: "fast", uiScale: 150 } }), {
      ok: true,
      value: null,
    });
    assert.equal(readSettings(rig.place).asrModelVersion, "fast");
    assert.equal(readSettings(rig.place).uiScale, 150);
  });

  test("the page shows a refusal's own sentence, and the disk advice only for a failed write", async () => {
    const ADVICE = "Check disk space and folder permissions";
    const toast = () => page.getByRole("alert").filter({ hasText: "Couldn't save your setting" });
    // A fresh page: no toast of the refusals above is showing.
    await page.reload();
    await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });

    const refusal = "uiScale=400 is out of range (expected 75 to 150, or null); settings unchanged";
    assert.deepEqual(await attemptIn(page, "settings_set", { partial: { uiScale: 400 } }), { ok: false, error: refusal });
    await toast().filter({ hasText: refusal }).waitFor({ timeout: 10_000 });
    assert.equal(await toast().filter({ hasText: ADVICE }).count(), 0);
    await toast().getByRole("button", { name: "Dismiss" }).click();
    await toast().waitFor({ state: "detached", timeout: 10_000 });

    const saved = fileText();
    fs.rmSync(settingsPath(rig.place));
    fs.mkdirSync(`${settingsPath(rig.place)}/in-the-way`, { recursive: true });
    try {
      assert.deepEqual(await attemptIn(page, "settings_set", { partial: { uiScale: 130 } }), { ok: true, value: null });
      await toast().filter({ hasText: ADVICE }).waitFor({ timeout: 10_000 });
      assert.equal(await toast().filter({ hasText: "write " }).count(), 0, "the file system's text stays in the log");
    } finally {
      fs.rmSync(settingsPath(rig.place), { recursive: true, force: true });
      fs.writeFileSync(settingsPath(rig.place), saved);
    }
  });

  test("engine_set_muted refuses a source that is neither the microphone nor the system", async () => {
    assert.deepEqual(await attemptIn(page, "engine_set_muted", { source: "x", muted: true }), {
      ok: false,
      error: "engine_set_muted: unknown source 'x'",
    });
    assert.deepEqual(await attemptIn(page, "engine_set_muted", { source: "microphone", muted: false }), { ok: true, value: null });
  });

  test("a settings.json already holding bad values still loads, brought into range", async () => {
    await rig.program.stop();
    const stored = readSettings(rig.place);
    fs.writeFileSync(
      settingsPath(rig.place),
      JSON.stringify({ ...stored, uiScale: 400, notifications: { ...stored.notifications, displayDurationMs: 100 } }, null, 2),
    );
    rig.program = await startProgram({ name: "settings-refusals-reload", place: rig.place });
    await page.close();
    rig.page = page = await openListeningPage(rig.browser, rig.program.url, ["settings:changed"]);
    const loaded = await invokeIn(page, "settings_get");
    assert.equal(loaded.uiScale, 150);
    assert.equal(loaded.notifications.displayDurationMs, 2000);
    assert.equal(loaded.asrModelVersion, "fast");
  });
});
