// What the two-computer sync tests share: the local sync server program, a
// Secret Service of its own per computer (the device secret's entry name is
// fixed, so two programs on one keyring would overwrite each other's), and a
// computer: a home, a keyring and the program started there with
// VORMA_SYNC_BASE at the server, its main window's channel listening to the
// sync status.
//
//   const server = await startSyncServer();
//   const a = await startComputer("sync-a", server);
//   await a.channel.invoke("sync_turn_on", { deviceName: "Desk A" });
//   ...
//   await a.close();
//   await server.stop();
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { connectChannel } from "./channel_client.mjs";
import { missingProgram, missingTool, repo, startProgram, temporaryHome } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

/** The local sync server program: $VORMA_SYNC_SERVER_BIN, else this checkout's build. */
export function syncServerPath() {
  return (
    process.env.VORMA_SYNC_SERVER_BIN ??
    path.join(repo, "build/tests/sync_server/vorma_sync_server")
  );
}

/** Why two computers cannot sync here, or false. */
export function missingSyncRig() {
  return (
    missingProgram(syncServerPath()) ||
    missingTool("dbus-daemon") ||
    missingTool("gnome-keyring-daemon") ||
    missingTool("dbus-send")
  );
}

/**
 * Starts the sync server program (on `port`, else a free one) and resolves
 * once it printed its address: {base, port, control(line), stop()}.
 * control() sends one line to the program's test hooks (tests/sync_server/
 * main.cpp lists them) and resolves its one-line answer. Its standard input
 * stays open while it runs; stop() ends it and waits for its exit.
 */
export async function startSyncServer({ port = 0 } = {}) {
  const args = port ? ["--port", String(port)] : [];
  const child = spawn(syncServerPath(), args, { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  // Each printed line answers the oldest waiter: first the address, then each control line.
  const waiters = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => waiters.shift()?.resolve(line.trim()));
  exited.then((code) => {
    for (const waiter of waiters.splice(0)) waiter.reject(new Error(`the sync server ended (code ${code}): ${stderr}`));
  });
  const nextLine = (what) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the sync server printed no ${what} within 10 s`)), 10_000);
      waiters.push({
        resolve: (line) => (clearTimeout(timer), resolve(line)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
    });
  const base = await nextLine("address");
  return {
    base,
    port: Number(new URL(base).port),
    control: (line) => {
      const answer = nextLine(`answer to ${line}`);
      child.stdin.write(`${line}\n`);
      return answer;
    },
    stop: async () => {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * A private D-Bus session with gnome-keyring's Secret Service on it, its
 * login collection created and unlocked (as tests/services/start-keyring.sh
 * makes one), its files under `dir`. Resolves {address, stop()}; stop() ends
 * both daemons and removes `dir` (kept with $VORMA_E2E_KEEP_HOME).
 */
export async function startKeyring(dir) {
  fs.mkdirSync(path.join(dir, "run"), { recursive: true, mode: 0o700 });
  fs.mkdirSync(path.join(dir, "data"), { recursive: true });
  const printed = execFileSync(
    "dbus-daemon",
    ["--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"],
    { encoding: "utf8" },
  ).split("\n");
  const address = printed[0].trim();
  const busPid = Number(printed[1]);
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: address,
    XDG_RUNTIME_DIR: path.join(dir, "run"),
    XDG_DATA_HOME: path.join(dir, "data"),
  };
  const log = fs.openSync(path.join(dir, "keyring.log"), "w");
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", log, log],
  });
  fs.closeSync(log);
  // An empty password line creates the login collection, unlocked: no prompt ever.
  keyring.stdin.end("\n");
  const keyringExited = new Promise((resolve) => keyring.once("exit", resolve));
  const stop = async () => {
    if (keyring.exitCode === null && keyring.signalCode === null) keyring.kill("SIGTERM");
    await keyringExited;
    try {
      process.kill(busPid, "SIGTERM");
    } catch {
      // already gone
    }
    if (!process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    await waitFor(
      "the Secret Service on the private bus",
      () =>
        spawnSync(
          "dbus-send",
          [
            "--session",
            "--print-reply",
            "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner",
            "string:org.freedesktop.secrets",
          ],
          { env, encoding: "utf8" },
        ).stdout?.includes("boolean true"),
      10_000,
    );
  } catch (error) {
    await stop();
    throw error;
  }
  return { address, stop };
}

/** The library file of `place` (from temporaryHome). */
export function libraryPath(place) {
  return path.join(place.dirs.XDG_DATA_HOME, "vorma", "vorma.sqlite");
}

/**
 * One computer of a sync group: a home of its own (`prefix`), a keyring of
 * its own and the program started there as `name` against `server`, with its
 * main window's channel listening to "sync:status" and `events`. The first
 * start marks onboarding done. Answers {name, place, program, channel,
 * restart(), stopProgram(), startProgram(), close()}; close() ends it all
 * and removes the home (kept with $VORMA_E2E_KEEP_HOME) and fails unless
 * the program exited with 0.
 */
export async function startComputer(name, server, { prefix = `vorma-${name}-`, events = [], env = {} } = {}) {
  const place = temporaryHome(prefix);
  const keyring = await startKeyring(fs.mkdtempSync(path.join(os.tmpdir(), `${prefix}keyring-`)));
  const computer = { name, place, keyring, program: null, channel: null };
  computer.startProgram = async () => {
    computer.program = await startProgram({
      name,
      place,
      env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, VORMA_SYNC_BASE: server.base, ...env },
    });
    // The main window's label is let in once that window exists.
    computer.channel = await waitFor("the main window's channel", () =>
      connectChannel(computer.program, "main", ["sync:status", ...events]).catch(() => null),
    );
    return computer.program;
  };
  computer.stopProgram = async () => {
    computer.channel?.close();
    computer.channel = null;
    const program = computer.program;
    computer.program = null;
    const code = program ? await program.stop() : 0;
    if (code !== 0) throw new Error(`${name} exited with ${code}`);
  };
  computer.close = async () => {
    let failure = null;
    await computer.stopProgram().catch((error) => (failure = error));
    await keyring.stop();
    if (!process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
    if (failure) throw failure;
  };
  try {
    await computer.startProgram();
    await computer.channel.invoke("settings_set", { partial: { onboardingCompleted: true } });
  } catch (error) {
    await computer.close().catch(() => {});
    throw error;
  }
  return computer;
}

/** A pairing label or code as a person might type it: lower case, spaces for dashes. */
export const typedLoosely = (text) => text.toLowerCase().replaceAll("-", " ");

/** The status view's pairing of `computer` once `match` holds for it. */
export function pairingWhen(computer, what, match, timeoutMs = 60_000) {
  return waitFor(
    `${computer.name}'s pairing ${what}`,
    async () => {
      const status = await computer.channel.invoke("sync_status");
      return match(status.pairing, status) ? status : null;
    },
    timeoutMs,
  );
}

/** The status of `computer` once `match` holds for it (polled through sync_status). */
export function statusWhen(computer, what, match, timeoutMs = 60_000) {
  return waitFor(
    `${computer.name}'s status ${what}`,
    async () => {
      const status = await computer.channel.invoke("sync_status");
      return match(status) ? status : null;
    },
    timeoutMs,
  );
}

/**
 * Pairs `joiner` into the group of `founder` (which has sync on): the offer on
 * the founder, the join on the joiner with the label and code typed loosely,
 * the founder's confirmation once both show the fingerprint. Resolves the
 * offer and both statuses awaiting confirmation.
 */
export async function pairComputers(founder, joiner, joinerName) {
  const offer = await founder.channel.invoke("sync_start_pairing");
  await joiner.channel.invoke("sync_join", {
    label: typedLoosely(offer.label),
    code: typedLoosely(offer.code),
    deviceName: joinerName,
  });
  const awaiting = (pairing) => pairing.phase === "awaitingConfirm";
  const founderWaiting = await pairingWhen(founder, "awaiting confirmation", awaiting);
  const joinerWaiting = await pairingWhen(joiner, "awaiting confirmation", awaiting);
  return { offer, founderWaiting, joinerWaiting };
}
