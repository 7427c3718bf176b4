// First paint of a long meeting: the real program in the loopback shell,
// headless chromium, a library with one 5,000-line meeting. Prints the
// milliseconds from `meeting:navigate` to the first transcript row on
// screen, on a cold page each run; it prints and never fails on time.
//
//   node bench/meeting_first_paint.mjs        (scripts/bench runs it)
//
// The library is seeded once into build/bench-data ($VORMA_BENCH_DATA) and
// reused while its manifest matches; seeding needs the test sound server
// (tests/services/start-pulse.sh) and the fixture models.
import fs from "node:fs";
import path from "node:path";
import {
  homeAt,
  launchBrowser,
  missingPrerequisite,
  missingSeedRig,
  openPage,
  pageListens,
  repo,
  saveScreenshot,
  seedLibrary,
  startProgram,
} from "../tests/e2e/harness.mjs";
import { ROW_SELECTOR } from "../tests/e2e/meeting_tools.mjs";

const LINES = 5000;
const RUNS = 7;
const TARGET_MS = 200;
const ROW_TIMEOUT_MS = 20_000;
const data = process.env.VORMA_BENCH_DATA ?? path.join(repo, "build/bench-data");
const manifestFile = path.join(data, "seed.json");

function readManifest() {
  try {
    const manifest = JSON.parse(fs.readFileSync(manifestFile, "utf8"));
    return manifest.lines === LINES && typeof manifest.meetingId === "string" ? manifest : null;
  } catch {
    return null;
  }
}

/** The seeded library's place and meeting, seeding it first when it is missing. */
async function benchLibrary(browser) {
  const manifest = readManifest();
  if (manifest) return { place: homeAt(path.join(data, "home")), meetingId: manifest.meetingId };
  const missing = missingSeedRig();
  if (missing) throw new Error(`cannot seed ${data}: ${missing}`);
  fs.rmSync(data, { recursive: true, force: true });
  const place = homeAt(path.join(data, "home"));
  const began = Date.now();
  const seeded = await seedLibrary(browser, place, [{ title: "First paint", lines: LINES }], {
    name: "bench-seed",
  });
  await seeded.program.stop();
  const meetingId = seeded.meetings[0].id;
  fs.writeFileSync(manifestFile, JSON.stringify({ lines: LINES, meetingId }));
  console.log(`seeded ${LINES} lines into ${data} in ${Date.now() - began} ms`);
  return { place, meetingId };
}

/**
 * On a freshly loaded page, once it listens for `meeting:navigate`: emits it and answers the
 * milliseconds until a transcript row has a visible box inside the
 * viewport, checked every frame.
 */
async function firstPaint(page, meetingId) {
  await page.locator('[data-testid="main-chrome"]').waitFor({ timeout: 15_000 });
  await pageListens(page, "meeting:navigate");
  return page.evaluate(
    ([id, rows, timeoutMs]) =>
      new Promise((resolve, reject) => {
        const shown = (el) => {
          const box = el.getBoundingClientRect();
          return (
            box.width > 0 && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight
          );
        };
        const began = performance.now();
        const check = () => {
          if ([...document.querySelectorAll(rows)].some(shown))
            resolve(performance.now() - began);
          else if (performance.now() - began > timeoutMs)
            reject(new Error(`no transcript row on screen within ${timeoutMs} ms`));
          else requestAnimationFrame(check);
        };
        window.__vorma.emit("meeting:navigate", id);
        requestAnimationFrame(check);
      }),
    [meetingId, ROW_SELECTOR, ROW_TIMEOUT_MS],
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function main() {
  const missing = missingPrerequisite();
  if (missing) {
    console.log(`meeting first paint: skipped (${missing})`);
    return;
  }
  const browser = await launchBrowser();
  let program;
  try {
    const { place, meetingId } = await benchLibrary(browser);
    program = await startProgram({ name: "bench-first-paint", place });
    const page = await openPage(browser, program.url);
    const runs = [];
    for (let run = 0; run < RUNS; run++) {
      if (run > 0) await page.reload();
      runs.push(
        await firstPaint(page, meetingId).catch(async (error) => {
          await saveScreenshot(page, "bench-first-paint-failed").catch(() => {});
          throw error;
        }),
      );
    }
    const shown = runs.map((ms) => ms.toFixed(0)).join(", ");
    console.log(
      `meeting first paint (${LINES} lines): median ${median(runs).toFixed(0)} ms, ` +
        `best ${Math.min(...runs).toFixed(0)} ms over ${RUNS} cold pages [${shown}] ` +
        `(target < ${TARGET_MS} ms)`,
    );
    if (page.errors.length > 0) console.log(`page errors: ${page.errors.map(String).join("; ")}`);
  } finally {
    await browser.close();
    await program?.stop().catch(() => {});
  }
}

main().catch((error) => {
  console.error(`meeting first paint: ${error.message}`);
  process.exitCode = 1;
});
