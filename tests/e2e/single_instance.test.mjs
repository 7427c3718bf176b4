// One program per home: a later launch of vorma hands over to the running one
// and ends with 0 before it opens the library or touches the logs; the running
// one brings its main window forward (in the loopback shell the later launch
// prints the running page's address). A killed instance blocks no later start.
//
//   ROOT=$PWD /tmp/with_services.sh node --test tests/e2e/single_instance.test.mjs
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { WebSocket } from "ws";
import { missingProgram, pageAddress, spawnProgram, startProgram, temporaryHome } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { waitFor } from "./recording_tools.mjs";

const missing = missingProgram();
const OPENED = "Database opened at";
const HANDED_OVER = "[instance] a later launch";
const LATER_LAUNCH_LIMIT_MS = 20_000;

const count = (text, needle) => text.split(needle).length - 1;

// One request of the main window's page and its answer frame.
async function askAsMain(program, frame) {
  const socket = new WebSocket(`ws://127.0.0.1:${program.port}/ipc?label=main&token=${program.token}`, {
    origin: program.origin,
  });
  try {
    await new Promise((resolve, reject) => {
      socket.once("open", resolve);
      socket.once("error", reject);
    });
    const answer = new Promise((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
    socket.send(JSON.stringify({ ...frame, id: 1 }));
    return await answer;
  } finally {
    socket.close();
  }
}

// The main window's state as its page would ask the shell for it; null while there is no main window.
async function mainWindowState(program) {
  const result = await askAsMain(program, { t: "shell", op: "window_state", args: {} });
  return result.ok ? result.value : null;
}

// A later launch in `place`, run to its end; one that runs on as a program
// of its own is stopped and fails the test.
async function laterLaunch(place, env = {}) {
  const launch = spawnProgram({ place, env });
  let timer;
  const ran = await Promise.race([
    launch.exited,
    new Promise((resolve) => (timer = setTimeout(() => resolve(null), LATER_LAUNCH_LIMIT_MS))),
  ]);
  clearTimeout(timer);
  if (ran === null) {
    launch.child.kill("SIGKILL");
    await launch.exited;
    assert.fail(`the later launch still ran after ${LATER_LAUNCH_LIMIT_MS} ms:\n${launch.output()}`);
  }
  return { ...ran, output: launch.output() };
}

// The instance's socket files in the home's runtime folder.
function instanceSockets(place) {
  const folder = path.join(place.dirs.XDG_RUNTIME_DIR, "vorma");
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder).filter((name) => name.startsWith("vorma-instance-"));
}

describe("one vorma per home", { skip: missing }, () => {
  const places = [];
  const place = () => {
    const made = temporaryHome("vorma-instance-e2e-");
    places.push(made);
    return made;
  };
  after(() => {
    if (process.env.VORMA_E2E_KEEP_HOME) return;
    for (const made of places) fs.rmSync(made.home, { recursive: true, force: true });
  });

  test("a later launch hands over, opens nothing and brings the hidden main window forward", async () => {
    const home = place();
    const first = await startProgram({ place: home, name: "instance-first" });
    try {
      await waitFor("the library opened", () => first.output().includes(OPENED));
      // No page has drawn its first screen, so the main window is still hidden.
      const before = await waitFor("the main window", () => mainWindowState(first));
      assert.equal(before.visible, false);

      const later = await laterLaunch(home);
      assert.equal(later.code, 0, later.output);
      assert.equal(pageAddress(later.output), first.url, "the later launch names the running page");
      for (const trace of [OPENED, "[BOOT]", "[PERF]"])
        assert.ok(!later.output.includes(trace), `the later launch logged ${trace}:\n${later.output}`);

      await waitFor("the main window shown", async () => (await mainWindowState(first))?.visible);
      assert.ok(first.output().includes(HANDED_OVER));
      assert.equal(count(first.output(), OPENED), 1, "the library was opened once");
      const logs = path.join(home.dirs.XDG_DATA_HOME, "vorma/logs");
      assert.ok(!fs.existsSync(path.join(logs, "vorma-prev.log")), "the running instance's log was rotated");
    } finally {
      assert.equal(await first.stop(), 0);
    }
  });

  test("a killed instance leaves a socket the next start replaces, and later launches reach the new one", async () => {
    const home = place();
    const killed = await startProgram({ place: home, name: "instance-killed" });
    await waitFor("the library opened", () => killed.output().includes(OPENED));
    killed.child.kill("SIGKILL");
    await killed.exited;
    await killed.stop();
    assert.equal(instanceSockets(home).length, 1, "a killed instance leaves its socket");

    const next = await startProgram({ place: home, name: "instance-next" });
    try {
      await waitFor("the library opened again", () => next.output().includes(OPENED));
      assert.notEqual(next.url, killed.url);
      const later = await laterLaunch(home);
      assert.equal(later.code, 0, later.output);
      assert.equal(pageAddress(later.output), next.url);
    } finally {
      assert.equal(await next.stop(), 0);
    }
  });

  test("after an in-app restart the relaunched program holds the instance and later launches reach it", async () => {
    const home = place();
    const program = await startProgram({ place: home, name: "instance-restart" });
    try {
      await waitFor("the library opened", () => program.output().includes(OPENED));
      const asked = await askAsMain(program, { t: "invoke", cmd: "updater_install", args: {} });
      assert.equal(asked.ok, true, JSON.stringify(asked));
      // The same process, replaced by the program anew, serves a page of its own.
      const relaunched = await waitFor("the relaunched page", () => {
        const pages = program.output().split("\n").map(pageAddress).filter(Boolean);
        return pages.length === 2 ? pages[1] : null;
      });
      await waitFor("the library opened again", () => count(program.output(), OPENED) === 2);
      const later = await laterLaunch(home);
      assert.equal(later.code, 0, later.output);
      assert.equal(pageAddress(later.output), relaunched);
    } finally {
      assert.equal(await program.stop(), 0);
    }
  });

  test(
    "in the gtk shell a later launch hands over and ends without a word",
    { skip: skipOrFail(!process.env.DISPLAY && "needs an X display (DISPLAY)") },
    async () => {
      const home = place();
      const gtk = { VORMA_SHELL: "gtk" };
      const first = spawnProgram({ place: home, env: gtk });
      try {
        await waitFor("the library opened", () => first.output().includes(OPENED), 30_000);
        const later = await laterLaunch(home, gtk);
        assert.equal(later.code, 0, later.output);
        assert.equal(later.output, "");
        await waitFor("the hand-over", () => first.output().includes(HANDED_OVER));
        assert.equal(count(first.output(), OPENED), 1);
      } finally {
        first.child.kill("SIGTERM");
        const { code } = await first.exited;
        assert.equal(code, 0, first.output().split("\n").slice(-30).join("\n"));
      }
    },
  );
});
