// The main window's page loads leave their boot marks in the program's log:
// "page_load_started" when its document is asked for and "page_load_finished"
// once it has loaded, again for every reload, in the loopback shell (a page in
// chromium) and in the gtk shell (its own web view on the X display).
import { after, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import {
  launchBrowser,
  missingPrerequisite,
  missingProgram,
  openPage,
  programPath,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { waitFor } from "./recording_tools.mjs";

const pageLoadMarks = (log) =>
  [...log.matchAll(/\[PERF\] src=native mark=(page_load_\w+)/g)].map((m) => m[1]);
const loads = (count) =>
  Array.from({ length: count }, () => ["page_load_started", "page_load_finished"]).flat();

describe("page-load marks in the loopback shell", { skip: missingPrerequisite(), timeout: 90_000 }, () => {
  let browser;
  let program;

  after(async () => {
    await browser?.close();
    await program?.stop().catch(() => {});
  });

  test("each load of the main page is marked from its start to its end", async () => {
    program = await startProgram({ name: "page_load_marks" });
    // No page has asked for the document yet: nothing is loading.
    assert.deepEqual(pageLoadMarks(program.output()), []);
    browser = await launchBrowser();
    const page = await openPage(browser, program.url);
    await waitFor("the first load's end", () => pageLoadMarks(program.output()).length === 2);
    assert.deepEqual(pageLoadMarks(program.output()), loads(1));

    await page.reload();
    await waitFor("the reload's end", () => pageLoadMarks(program.output()).length === 4);
    assert.deepEqual(pageLoadMarks(program.output()), loads(2));
    // A page of another window is no load of the main page.
    const other = await openPage(
      browser,
      `${program.origin}/index.html?window=notification&slot=0&label=notification-slot-0&token=${program.token}`,
    );
    await other.close();
    assert.equal(await program.stop(), 0);
    assert.deepEqual(pageLoadMarks(program.output()), loads(2));
  });
});

const gtkSkip = skipOrFail(!process.env.DISPLAY && "needs an X display (DISPLAY)") || missingProgram();

describe("page-load marks in the gtk shell", { skip: gtkSkip, timeout: 90_000 }, () => {
  const place = temporaryHome("vorma-gtk-marks-");
  let child;

  after(() => {
    if (child && child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the web view's first load of the main page is marked", async () => {
    let output = "";
    const env = { ...process.env, HOME: place.home, ...place.dirs, VORMA_SHELL: "gtk" };
    const outer = process.env.XDG_RUNTIME_DIR;
    if (!env.PULSE_SERVER && outer && fs.existsSync(`${outer}/pulse/native`))
      env.PULSE_SERVER = `unix:${outer}/pulse/native`;
    child = spawn(programPath(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
    child.stdout.setEncoding("utf8").on("data", (chunk) => (output += chunk));
    child.stderr.setEncoding("utf8").on("data", (chunk) => (output += chunk));
    const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
    await waitFor("the first load's end", () => {
      if (child.exitCode !== null) throw new Error(`the program ended first\n${output.slice(-4000)}`);
      return pageLoadMarks(output).length >= 2;
    }, 60_000);
    assert.deepEqual(pageLoadMarks(output).slice(0, 2), loads(1));
    child.kill("SIGTERM");
    assert.deepEqual(await exited, { code: 0, signal: null });
  });
});
