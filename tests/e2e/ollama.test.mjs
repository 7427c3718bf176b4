// The settings view's management of a local Ollama server through the page's
// bridge, against the fake server that VORMA_OLLAMA_BASE names: the model
// list, the reachability check, a pull whose progress reaches the page only
// on a new status or 4 MiB more, one pull at a time, cancelling, and
// deleting.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  completeOnboarding,
  launchBrowser,
  missingPrerequisite,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { startOllamaServer } from "./ollama_server.mjs";

const MiB = 1024 * 1024;
const PROGRESS = "ollama:pull-progress";

const line = (value) => `${JSON.stringify(value)}\n`;

describe("Ollama model management", { skip: missingPrerequisite() }, () => {
  let ollama;
  let program;
  let browser;
  let page;

  before(async () => {
    ollama = await startOllamaServer({
      models: [
        {
          name: "llama3:8b",
          size: 4661224676,
          digest: "365c0bd3c000",
          details: { parameter_size: "8.0B", family: "llama", format: "gguf" },
        },
        { name: "phi3", details: null },
      ],
    });
    browser = await launchBrowser();
    const place = temporaryHome();
    await completeOnboarding(browser, place);
    program = await startProgram({ name: "ollama", place, env: { VORMA_OLLAMA_BASE: ollama.base } });
    page = await openListeningPage(browser, program.url, [PROGRESS]);
  });

  after(async () => {
    await page?.close().catch(() => {});
    const code = await program?.stop();
    await browser?.close();
    await ollama?.close();
    assert.equal(code, 0, "the program exits cleanly");
  });

  test("lists the installed models and answers the reachability check", async () => {
    assert.equal(await page.invoke("settings_check_ollama"), true);
    assert.deepEqual(await page.invoke("settings_list_ollama_models"), [
      { name: "llama3:8b", size: 4661224676, parameterSize: "8.0B" },
      { name: "phi3", size: null, parameterSize: null },
    ]);
    const asked = ollama.requests.map((r) => `${r.method} ${r.path}`);
    assert.ok(asked.includes("GET /"), asked.join(", "));
    assert.ok(asked.includes("GET /api/tags"), asked.join(", "));
  });

  test("a pull tells the page of a new status or 4 MiB more, and completes", async () => {
    const downloading = [];
    for (let i = 0; i <= 9; i += 1)
      downloading.push(line({ status: "pulling 6a0746a1ec1a", completed: i * MiB, total: 9 * MiB }));
    const body = [line({ status: "pulling manifest" }), ...downloading, line({ status: "success" })].join("");
    // Pieces that cut lines (and one JSON value) in the middle.
    const cuts = [10, 57, 200, 333, body.length - 5];
    const pieces = cuts.map((end, i) => body.slice(i === 0 ? 0 : cuts[i - 1], end));
    pieces.push(body.slice(cuts.at(-1)));
    ollama.pullScript(pieces.map((text) => ({ text, delayMs: 5 })));
    const before = (await page.heard()).length;

    assert.equal(await page.invoke("settings_pull_ollama_model", { model: "llama3:8b" }), "completed");

    const pull = ollama.requests.findLast((r) => r.path === "/api/pull");
    assert.deepEqual(pull.body, { model: "llama3:8b", stream: true });
    const heard = (await page.heard()).slice(before).filter((h) => h.event === PROGRESS);
    const progress = (status, completed = null, total = null) => ({
      model: "llama3:8b",
      progress: { status, completed, total },
    });
    assert.deepEqual(
      heard.map((h) => h.payload),
      [
        progress("pulling manifest"),
        progress("pulling 6a0746a1ec1a", 0, 9 * MiB),
        progress("pulling 6a0746a1ec1a", 4 * MiB, 9 * MiB),
        progress("pulling 6a0746a1ec1a", 8 * MiB, 9 * MiB),
        progress("success"),
      ],
    );
  });

  test("a second pull is refused while one runs, and a cancelled pull answers cancelled", async () => {
    ollama.pullScript([{ text: line({ status: "pulling manifest" }) }], { hold: true });
    const sentBefore = ollama.requests.filter((r) => r.path === "/api/pull").length;
    await page.evaluate(() => {
      window.__firstPull = window.__vorma.invoke("settings_pull_ollama_model", { model: "mistral" }).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: String(error?.message ?? error) }),
      );
    });
    await ollama.pullSent(sentBefore + 1);

    assert.deepEqual(await page.attempt("settings_pull_ollama_model", { model: "phi3" }), {
      ok: false,
      error: "A model pull is already in progress.",
    });
    assert.equal(ollama.requests.filter((r) => r.path === "/api/pull").length, sentBefore + 1);

    assert.equal(await page.invoke("settings_cancel_ollama_pull"), null);
    assert.deepEqual(await page.evaluate(() => window.__firstPull), { ok: true, value: "cancelled" });
    await ollama.pullDropped(1);

    // The slot is free again.
    ollama.pullScript([{ text: line({ status: "success" }) }]);
    assert.equal(await page.invoke("settings_pull_ollama_model", { model: "phi3" }), "completed");
    assert.equal(await page.invoke("settings_cancel_ollama_pull"), null); // nothing runs: no change
  });

  test("deleting a model the server lacks names it; deleting an installed one removes it", async () => {
    assert.deepEqual(await page.attempt("settings_delete_ollama_model", { model: "gemma:2b" }), {
      ok: false,
      error: "gemma:2b isn't installed.",
    });
    assert.equal(await page.invoke("settings_delete_ollama_model", { model: "phi3" }), null);
    const names = (await page.invoke("settings_list_ollama_models")).map((m) => m.name);
    assert.deepEqual(names, ["llama3:8b"]);
    const deleted = ollama.requests.filter((r) => r.path === "/api/delete").map((r) => r.body);
    assert.deepEqual(deleted, [{ name: "gemma:2b" }, { name: "phi3" }]);
  });
});
