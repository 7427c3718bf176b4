// "Launch at login" writes the XDG autostart entry under the program's own
// name, $XDG_CONFIG_HOME/autostart/app.vorma.desktop; an entry that earlier
// builds left as app.vorma.desktop.desktop takes that name at the next start,
// and turning the switch off removes the entry.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingPrerequisite } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, startSettingsRig, tabContent } from "./settings_tools.mjs";

const OLD_TEXT = "[Desktop Entry]\nType=Application\nName=vorma\nExec=\"/old/place/vorma\"\n";

describe("launch at login", { skip: missingPrerequisite(), timeout: 120_000 }, () => {
  let rig;
  let page;
  const folder = () => path.join(rig.place.dirs.XDG_CONFIG_HOME, "autostart");
  const entry = () => path.join(folder(), "app.vorma.desktop");
  const doubled = () => path.join(folder(), "app.vorma.desktop.desktop");

  before(async () => {
    rig = await startSettingsRig({
      name: "launch-at-login",
      prefix: "vorma-launch-at-login-",
      settings: { launchAtLogin: true },
      // As an earlier build left it.
      beforeStart: (place) => {
        const dir = path.join(place.dirs.XDG_CONFIG_HOME, "autostart");
        fs.rmSync(dir, { recursive: true, force: true });
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, "app.vorma.desktop.desktop"), OLD_TEXT);
      },
    });
    ({ page } = rig);
  });

  after(() => rig?.close());

  test("the entry has the program's name, the old one moves, and the switch removes it", async () => {
    await waitFor("the entry under its own name", () => fs.existsSync(entry()) && !fs.existsSync(doubled()), 20_000);
    assert.deepEqual(fs.readdirSync(folder()), ["app.vorma.desktop"]);
    // Refreshed for the program that runs now.
    assert.match(fs.readFileSync(entry(), "utf8"), /^Exec=".*\/vorma"$/m);
    assert.doesNotMatch(fs.readFileSync(entry(), "utf8"), /old\/place/);

    await openTab(page, "General");
    const toggle = tabContent(page, "General").getByRole("switch", { name: "Launch at login" });
    await toggle.click();
    await waitFor("the entry removed", () => !fs.existsSync(entry()), 15_000);
    assert.deepEqual(fs.readdirSync(folder()), []);
  });
});
