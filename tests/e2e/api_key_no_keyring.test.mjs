// An API key saved on a computer whose keyring (the Secret Service on the
// session bus) cannot be reached, as in the browser shell without a desktop
// session: the notice says, whole, that the keyring, which keeps API keys, is
// out of reach (the store's own words go to the log only), the profile stays
// as it was saved, the key is kept nowhere, and the key field says the keyring
// can't be reached instead of promising to keep the key there.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite, saveScreenshot, temporaryHome } from "./harness.mjs";
import { assertReadWhole, noticeHolding } from "./notice_tools.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, readSettings, startSettingsRig, tabContent } from "./settings_tools.mjs";

const KEY = "sk-e2e-no-keyring-key";
const PROFILE = "b2c3d4e5-0000-4000-8000-000000000003";
const KEYRING_TEXT =
  "This computer's keyring, which keeps API keys, can't be reached, so the key wasn't changed. " +
  "Make sure the keyring is running and unlocked, then try again.";

const UNREADABLE_TEXT =
  "This computer's keyring, which keeps API keys, can't be reached. " +
  "Make sure the keyring is running and unlocked, then try again.";

// A session bus address where nothing listens.
const nowhere = (home) => `unix:path=${path.join(home, "no-session-bus")}`;

/** Every file under `folder` that holds `text`. */
function filesHolding(folder, text) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    if (fs.readFileSync(file).includes(text)) found.push(file);
  }
  return found;
}

describe("an API key without a reachable keyring", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let rig;
  let page;

  before(async () => {
    const place = temporaryHome("vorma-api-key-no-keyring-");
    rig = await startSettingsRig({
      name: "api-key-no-keyring",
      place,
      settings: {
        llm: {
          profiles: [{ id: PROFILE, name: "Hosted model", provider: "custom", model: "m-1", baseUrl: "https://llm.example.test/v1" }],
          summaryProfileId: PROFILE,
        },
      },
      env: { DBUS_SESSION_BUS_ADDRESS: nowhere(place.home) },
    });
    ({ page } = rig);
    await openTab(page, "LLMs");
  });

  after(() => rig?.close());

  test("the notice names the keyring, the profile stays and the key is kept nowhere", async () => {
    const row = tabContent(page, "LLMs").locator(`[data-testid="llm-profile"][data-profile-id="${PROFILE}"]`);
    await row.getByRole("button", { name: /settings$/ }).first().click();
    await row.getByRole("button", { name: "Add API key" }).click();
    await row.getByPlaceholder("Enter your API key").fill(KEY);
    await row.getByRole("button", { name: "Save" }).click();
    const notice = noticeHolding(page, KEYRING_TEXT);
    const shown = await assertReadWhole(notice);
    await saveScreenshot(page, "api-key-no-keyring");
    // The sentence alone: the store's own words are for the log.
    assert.equal(await notice.getByText(KEYRING_TEXT, { exact: true }).count(), 1, shown);
    assert.ok(!shown.includes("Keyring write failed") && !shown.includes("Credential"), shown);
    assert.ok(!shown.includes(KEY), "the notice shows the key");
    const logFile = path.join(rig.place.dirs.XDG_DATA_HOME, "vorma", "logs", "vorma.log");
    const logged = new RegExp(`API key of profile ${PROFILE} not changed: Credential write error: Keyring write failed for vorma-llm-${PROFILE}: .+`);
    await waitFor("the store's words in the log", () => logged.test(fs.readFileSync(logFile, "utf8")), 10_000);

    const [profile] = readSettings(rig.place).llm.profiles.filter((p) => p.id === PROFILE);
    assert.deepEqual(
      { name: profile.name, model: profile.model, baseUrl: profile.baseUrl },
      { name: "Hosted model", model: "m-1", baseUrl: "https://llm.example.test/v1" },
    );
    // Nothing can tell whether a key is stored: the field says why, as the notice does.
    await assert.rejects(page.invoke("settings_has_api_key", { profileId: PROFILE }), (error) =>
      String(error?.message ?? error).includes(UNREADABLE_TEXT),
    );
    const field = row.getByTestId("api-key-field");
    assert.equal(await field.getByTestId("api-key-keyring").textContent(), UNREADABLE_TEXT);
    assert.equal(await field.getByText("stored securely in your keyring").count(), 0);
    assert.deepEqual(filesHolding(rig.place.home, KEY), [], "the key was written in the clear");
  });
});
