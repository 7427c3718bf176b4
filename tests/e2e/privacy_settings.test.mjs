// The settings' "open microphone / system audio settings" buttons, through
// the running program, on a GNOME session whose settings program is a script
// that notes its arguments: both open GNOME Settings' Microphone page; once
// that page is gone they open its Sound page; with neither, nothing starts,
// each button's answer tells the user so, naming what it was asked for, and
// the log says why.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { waitForWindow } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitFor } from "./recording_tools.mjs";

const skip = missingProgram();
const NO_PAGE = "this desktop has no privacy settings page";

describe("the privacy settings buttons on a GNOME session", { skip, timeout: 120_000 }, () => {
  let place;
  let program;
  let channel;
  let notes;
  let panels;

  before(async () => {
    place = temporaryHome("vorma-privacy-settings-");
    const bin = path.join(place.home, "bin");
    const share = path.join(place.home, "share");
    panels = path.join(share, "applications");
    notes = path.join(place.home, "settings-runs.txt");
    fs.mkdirSync(bin, { recursive: true });
    fs.mkdirSync(panels, { recursive: true });
    fs.writeFileSync(path.join(bin, "gnome-control-center"), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${notes}'\n`, { mode: 0o755 });
    for (const panel of ["microphone", "sound"])
      fs.writeFileSync(
        path.join(panels, `gnome-${panel}-panel.desktop`),
        `[Desktop Entry]\nName=${panel}\nExec=gnome-control-center ${panel}\nNoDisplay=true\nOnlyShowIn=GNOME;Unity;\n`,
      );
    program = await startProgram({
      name: "privacy-settings",
      place,
      env: { PATH: `${bin}:${process.env.PATH ?? "/usr/bin:/bin"}`, XDG_DATA_DIRS: share, XDG_CURRENT_DESKTOP: "GNOME" },
    });
    await waitForWindow(program, "main");
    channel = await connectChannel(program, "main", []);
  });
  after(async () => {
    channel?.close();
    await program?.stop();
    if (place) fs.rmSync(place.home, { recursive: true, force: true });
  });

  const runs = () => (fs.existsSync(notes) ? fs.readFileSync(notes, "utf8").split("\n").filter(Boolean) : []);

  test("open the Microphone page, else the Sound page, else nothing and say so", async () => {
    assert.equal(await channel.invoke("permissions_open_mic_settings"), null);
    assert.equal(await channel.invoke("permissions_open_system_audio_settings"), null);
    await waitFor("two runs of the settings program", () => runs().length === 2, 20_000);
    assert.deepEqual(runs(), ["microphone", "microphone"]);

    fs.rmSync(path.join(panels, "gnome-microphone-panel.desktop"));
    await channel.invoke("permissions_open_mic_settings");
    await waitFor("the run for the Sound page", () => runs().length === 3, 20_000);
    assert.deepEqual(runs(), ["microphone", "microphone", "sound"]);

    fs.rmSync(path.join(panels, "gnome-sound-panel.desktop"));
    assert.deepEqual(await channel.attempt("permissions_open_mic_settings"), {
      ok: false,
      error: "This desktop has no settings page for the microphone.",
    });
    assert.deepEqual(await channel.attempt("permissions_open_system_audio_settings"), {
      ok: false,
      error: "This desktop has no settings page for system audio.",
    });
    await waitFor("the log's reason", () => program.output().includes(`Failed to open system audio settings: ${NO_PAGE}`), 20_000);
    assert.ok(program.output().includes(`Failed to open mic settings: ${NO_PAGE}`));
    assert.equal(runs().length, 3);
  });
});
