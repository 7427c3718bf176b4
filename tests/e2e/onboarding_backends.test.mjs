// The onboarding's summary back ends against stand-in `claude` and `codex`
// scripts on the program's PATH and the fake Ollama server: the three rows
// the summary step is offered, and what each choice writes into the settings
// document, its file and the settings:changed event a page hears.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { hasTool, launchBrowser, missingPrerequisite, startProgram, temporaryHome } from "./harness.mjs";
import { openListeningPage } from "./library_tools.mjs";
import { startOllamaServer } from "./ollama_server.mjs";
import { waitFor } from "./recording_tools.mjs";
import { readSettings } from "./settings_tools.mjs";

const CLOSED_PORT = "http://127.0.0.1:9";
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const BUILTIN = { id: "local", name: "Built-in", provider: "local", model: null, baseUrl: null };

// Stand-in agents: each start appends its arguments to "<name>.calls"; the
// version check and the sign-in check answer as a test writes them.
function writeTool(bin, name, { version, signIn }) {
  const file = path.join(bin, name);
  fs.writeFileSync(
    file,
    `#!/bin/sh\necho "$@" >> "$0.calls"\nif [ "$1" = --version ]; then\n${version}\nelse\n${signIn}\nfi\n`,
  );
  fs.chmodSync(file, 0o755);
}

const CLAUDE_SIGNED_IN = { version: "echo '2.1.3 (Claude Code)'", signIn: `echo '{"loggedIn":true}'` };
const CLAUDE_SIGNED_OUT = {
  version: "echo '2.1.3 (Claude Code)'",
  signIn: `echo '{"loggedIn":false,"authMethod":"none","apiProvider":"firstParty"}'; exit 1`,
};
const CODEX_NOT_LOGGED_IN = { version: "echo 'codex-cli 0.50.0'", signIn: "echo 'Not logged in' >&2; exit 1" };
const HANGING = { version: "exec sleep 60", signIn: "exec sleep 60" };

/** A page of the program that records every settings event it hears. */
const listeningPage = (browser, url) =>
  openListeningPage(browser, url, ["settings:changed", "settings:persist-failed"], { chrome: false });

/** A program in a fresh home whose PATH starts with a folder of stand-in tools. */
async function startWithTools(name, env) {
  const place = temporaryHome(`vorma-${name}-`);
  const bin = fs.mkdtempSync(path.join(os.tmpdir(), `vorma-${name}-bin-`));
  const program = await startProgram({
    name,
    place,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      ANTHROPIC_API_KEY: undefined,
      ANTHROPIC_AUTH_TOKEN: undefined,
      CLAUDE_CODE_USE_BEDROCK: undefined,
      CLAUDE_CODE_USE_VERTEX: undefined,
      OPENAI_API_KEY: undefined,
      ...env,
    },
  });
  return { place, bin, program };
}

// A choice's answer is the whole document; the page hears the same document
// once, and the file holds it.
async function choose(run, page, pick, completeOnboarding = false) {
  const from = (await page.heard()).length;
  const document = await page.invoke("settings_set_onboarding_summarization", { pick, completeOnboarding });
  const heard = await waitFor("settings:changed", async () => {
    const events = (await page.heard()).slice(from);
    return events.some((e) => e.event === "settings:changed") ? events : null;
  });
  assert.deepEqual(
    heard.filter((e) => e.event === "settings:changed").map((e) => e.payload),
    [document],
  );
  assert.deepEqual(readSettings(run.place).llm, document.llm);
  return document;
}

// A machine with a real agent installed cannot show one as missing.
const realAgents = hasTool("claude") || hasTool("codex");

describe("onboarding summary back ends", { skip: missingPrerequisite(), timeout: 180_000 }, () => {
  let browser;
  const runs = [];

  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    for (const run of runs) {
      await run.program.stop().catch(() => {});
      fs.rmSync(run.place.home, { recursive: true, force: true });
      fs.rmSync(run.bin, { recursive: true, force: true });
    }
  });

  test(
    "with nothing installed the rows are unready and a back-end choice is refused",
    { skip: realAgents && "claude or codex is installed on this machine" },
    async () => {
      const run = await startWithTools("onboarding-none", { VORMA_OLLAMA_BASE: CLOSED_PORT });
      runs.push(run);
      const page = await listeningPage(browser, run.program.url);

      assert.deepEqual(await page.invoke("settings_onboarding_summary_options"), [
        {
          provider: "claudeCli",
          name: "Claude Code",
          model: null,
          models: [],
          readiness: "notInstalled",
          unreadyLabel: "Claude Code's command-line tool is not installed",
          profileId: null,
        },
        {
          provider: "codex",
          name: "Codex",
          model: null,
          models: [],
          readiness: "notInstalled",
          unreadyLabel: "Codex's command-line tool is not installed",
          profileId: null,
        },
        {
          provider: "ollama",
          name: "Ollama",
          model: null,
          models: [],
          readiness: "notInstalled",
          unreadyLabel: null,
          profileId: null,
        },
      ]);

      for (const [provider, name] of [
        ["claudeCli", "ClaudeCli"],
        ["codex", "Codex"],
        ["ollama", "Ollama"],
      ]) {
        const refused = await page.attempt("settings_set_onboarding_summarization", {
          pick: { kind: "provider", provider, model: "llama3.2:3b" },
          completeOnboarding: true,
        });
        assert.equal(refused.ok, false);
        assert.match(refused.error, new RegExp(`${name} is not ready to write summaries`));
      }
      const unknownKind = await page.attempt("settings_set_onboarding_summarization", {
        pick: { kind: "later" },
        completeOnboarding: false,
      });
      assert.equal(unknownKind.ok, false);
      assert.match(unknownKind.error, /`pick`[\s\S]*`provider`, `nothing`, `skip`/);
      assert.deepEqual(await page.heard(), []);

      // "Nothing for now" drops the built-in profile and leaves no summary profile.
      const document = await choose(run, page, { kind: "nothing" });
      assert.deepEqual(document.llm.profiles, []);
      assert.equal(document.llm.summaryProfileId, null);
      assert.equal(document.onboardingCompleted, false);

      // A profile made by hand under the id "local": the built-in model, chosen
      // afterwards, joins under an id of its own.
      const handMade = { id: "local", name: "Mine", provider: "openAi", model: "gpt-4o", baseUrl: null };
      await page.invoke("settings_add_llm_profile", { profile: handMade });
      const withBuiltIn = await choose(run, page, { kind: "provider", provider: "local" });
      const ids = withBuiltIn.llm.profiles.map((p) => p.id);
      assert.equal(new Set(ids).size, ids.length, `ids ${ids}`);
      assert.deepEqual(withBuiltIn.llm.profiles[0], handMade);
      const builtIn = withBuiltIn.llm.profiles[1];
      assert.match(builtIn.id, UUID_V4);
      assert.deepEqual(builtIn, { ...BUILTIN, id: builtIn.id });
      assert.equal(withBuiltIn.llm.summaryProfileId, builtIn.id);
    },
  );

  test("ready agents and Ollama models are offered, and each choice sets its profile", async () => {
    const ollama = await startOllamaServer({
      models: [
        { name: "nomic-embed-text:latest", size: 274302450, details: { family: "nomic-bert", parameter_size: "137M" } },
        { name: "gpt-oss:120b-cloud", remote_host: "https://ollama.com:443", details: { family: "gptoss" } },
        { name: "mxbai-embed-large:latest", size: 669615493, details: { family: "llama" } },
        { name: "llama3.2:3b", size: 2019393189, details: { family: "llama", parameter_size: "3.2B" } },
        { name: "qwen3:4b", size: 2497293918, details: { family: "qwen3", parameter_size: "4.0B" } },
      ],
    });
    // Codex's key is in the program's own environment, which signs it in.
    const run = await startWithTools("onboarding-ready", { VORMA_OLLAMA_BASE: ollama.base, OPENAI_API_KEY: "sk-e2e" });
    runs.push(run);
    run.ollama = ollama;
    try {
      writeTool(run.bin, "claude", CLAUDE_SIGNED_OUT);
      writeTool(run.bin, "codex", HANGING);
      const page = await listeningPage(browser, run.program.url);

      // A second detection begun while the first probes (the window regaining
      // focus, say) leaves the first answer's rows standing until it is done:
      // the choice below is made while it still waits on the hung Codex.
      const firstDetection = page.invoke("settings_onboarding_summary_options");
      await new Promise((resolve) => setTimeout(resolve, 500));
      const laterDetection = page.invoke("settings_onboarding_summary_options");
      let rows = await firstDetection;
      assert.deepEqual(
        rows.map((r) => [r.provider, r.readiness, r.unreadyLabel]),
        [
          ["claudeCli", "signedOut", null],
          ["codex", "timedOut", "Couldn't check whether Codex is installed"],
          ["ollama", "ready", null],
        ],
      );
      assert.deepEqual(rows[2].models, ["llama3.2:3b", "qwen3:4b"]);
      assert.equal(rows[2].model, "llama3.2:3b");
      assert.ok(ollama.requests.some((r) => r.method === "GET" && r.path === "/api/tags"));
      // A hung version check is not followed by a sign-in check.
      const codexCalls = fs.readFileSync(path.join(run.bin, "codex.calls"), "utf8").trim().split("\n");
      assert.deepEqual([...new Set(codexCalls)], ["--version"]);

      // Ollama with an offered model: a new profile replaces the built-in one.
      let document = await choose(run, page, { kind: "provider", provider: "ollama", model: "qwen3:4b" });
      assert.equal(document.llm.profiles.length, 1);
      const ollamaProfile = document.llm.profiles[0];
      assert.match(ollamaProfile.id, UUID_V4);
      assert.deepEqual(ollamaProfile, { id: ollamaProfile.id, name: "Ollama", provider: "ollama", model: "qwen3:4b", baseUrl: null });
      assert.equal(document.llm.summaryProfileId, ollamaProfile.id);
      await laterDetection;

      // Signed in now, both agents are ready; the Ollama row stands for its profile.
      writeTool(run.bin, "claude", CLAUDE_SIGNED_IN);
      writeTool(run.bin, "codex", CODEX_NOT_LOGGED_IN);
      rows = await page.invoke("settings_onboarding_summary_options");
      assert.deepEqual(
        rows.map((r) => [r.provider, r.readiness, r.profileId, r.model]),
        [
          ["claudeCli", "ready", null, null],
          ["codex", "ready", null, null],
          ["ollama", "ready", ollamaProfile.id, "qwen3:4b"],
        ],
      );

      // A ready agent: a profile of its own joins the list and writes summaries.
      document = await choose(run, page, { kind: "provider", provider: "claudeCli" });
      const [, claudeProfile] = document.llm.profiles;
      assert.match(claudeProfile.id, UUID_V4);
      assert.deepEqual(document.llm.profiles, [
        ollamaProfile,
        { id: claudeProfile.id, name: "Claude Code", provider: "claudeCli", model: null, baseUrl: null },
      ]);
      assert.equal(document.llm.summaryProfileId, claudeProfile.id);

      // Back to Ollama with a model it does not list: its profile is reused as it is.
      document = await choose(run, page, { kind: "provider", provider: "ollama", model: "gemma3:1b" });
      assert.equal(document.llm.profiles.length, 2);
      assert.deepEqual(document.llm.profiles[0], ollamaProfile);
      assert.equal(document.llm.summaryProfileId, ollamaProfile.id);

      // The built-in model comes back as the built-in profile.
      document = await choose(run, page, { kind: "provider", provider: "local" });
      assert.deepEqual(document.llm.profiles, [ollamaProfile, claudeProfile, BUILTIN]);
      assert.equal(document.llm.summaryProfileId, "local");

      // A skipped step on a first run drops it again and completes the onboarding.
      document = await choose(run, page, { kind: "skip" }, true);
      assert.deepEqual(document.llm.profiles.map((p) => p.id), [ollamaProfile.id, claudeProfile.id]);
      assert.equal(document.llm.summaryProfileId, null);
      assert.equal(document.onboardingCompleted, true);
      assert.equal(readSettings(run.place).onboardingCompleted, true);
    } finally {
      await ollama.close();
    }
  });
});
