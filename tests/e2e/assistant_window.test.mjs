// The assistant window in the loopback shell, as the page `window=agent`: a
// question typed into it streams its answer from the stand-in agent (first on
// the program's PATH as `claude`), and a command the agent wants to run waits
// on a consent card until the user allows it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  launchBrowser,
  missingPrerequisite,
  openPage,
  pageListens,
  saveScreenshot,
  startProgram,
} from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitFor } from "./recording_tools.mjs";
import { missingStandIn, standInAgent, waitForWindow } from "./agent_tools.mjs";


describe("assistant window", { skip: missingPrerequisite() || missingStandIn(), timeout: 120_000 }, () => {
  const agent = standInAgent("vorma-assistant-window-");
  const { place, workspace, play } = agent;
  let program;
  let browser;
  let main;
  let bubble;
  let workspaceId;

  const idle = () =>
    waitFor("the assistant to be idle", async () => (await main.invoke("agent_turn_state")).kind === "idle");
  const shownTurn = () => bubble.locator('[data-testid="turn"]:not([hidden])');

  async function ask(text) {
    const field = bubble.getByTestId("question-field");
    await field.fill(text);
    await field.press("Enter");
  }

  before(async () => {
    agent.install();
    program = await startProgram({ name: "assistant_window", place, env: agent.env });
    main = await waitFor("the main window's channel", () => connectChannel(program, "main").catch(() => null));
    await main.invoke("settings_set_assistant_available", { on: true });
    await main.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
    const settings = await main.invoke("settings_add_agent_workspace", { dir: workspace });
    workspaceId = settings.agents.workspaces[0].id;
    // The assistant's windows exist once its ear is switched on; only then is the page's label let in.
    await main.invoke("settings_set", { partial: { agentWindowEnabled: true } });
    await waitForWindow(program, "agent");

    browser = await launchBrowser();
    bubble = await openPage(
      browser,
      `${program.origin}/index.html?window=agent&label=agent&token=${program.token}`,
    );
    await bubble.setViewportSize({ width: 420, height: 560 });
    await pageListens(bubble, "agent:delta");
  });

  after(async () => {
    main?.close();
    await browser?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a typed question streams its answer", async () => {
    play(
      { do: "system" },
      { do: "message" },
      { do: "text", text: "Ana agreed to **ship** " },
      { do: "sleep", ms: 1500 },
      { do: "text", text: "on Friday." },
      { do: "result", text: "Ana agreed to **ship** on Friday." },
    );
    const field = bubble.getByTestId("question-field");
    await field.waitFor({ timeout: 15_000 });
    assert.equal(await field.getAttribute("placeholder"), "Ask Nova…");
    await ask("What did Ana say?");

    // Part of the answer shows while the turn still works.
    const streaming = bubble.locator('[data-testid="turn"][data-status="working"] [data-testid="answer-body"]');
    await streaming.filter({ hasText: "Ana agreed to ship" }).waitFor({ timeout: 15_000 });
    assert.equal(await streaming.locator("strong").textContent(), "ship");
    assert.ok(await bubble.getByTestId("working-bar").isVisible(), "the composer is the working bar");
    await saveScreenshot(bubble, "assistant-window-streaming");

    const answered = bubble.locator('[data-testid="turn"][data-status="answered"]');
    await answered.waitFor({ timeout: 15_000 });
    assert.equal(await answered.getByTestId("turn-question").textContent(), "What did Ana say?");
    assert.equal((await answered.getByTestId("answer-body").textContent()).trim(), "Ana agreed to ship on Friday.");
    assert.equal(await answered.getByText("Ran with Claude Code, which sends what it reads to its provider").count(), 1);
    assert.match(await bubble.getByTestId("turns-header").textContent(), /You asked\s*at \d\d:\d\d/);
    await idle();
    await field.waitFor({ timeout: 15_000 });
    await saveScreenshot(bubble, "assistant-window-answered");
  });

  test("a consent card allows a command", async () => {
    await main.invoke("settings_set_workspace_commands", { workspaceId, choice: "ask", confirmed: true });
    play(
      { do: "system" },
      { do: "message" },
      { do: "ask", id: "perm-1", tool: "Bash", command: "make deploy" },
      { do: "text", text: "The deploy was ${decision}." },
      { do: "result", text: "The deploy was ${decision}." },
    );
    await bubble.getByTestId("question-field").waitFor({ timeout: 15_000 });
    await ask("Deploy it, please.");

    const card = bubble.getByTestId("consent-card");
    await card.waitFor({ timeout: 15_000 });
    assert.equal(await card.locator("h3").textContent(), "Nova wants to run a command");
    assert.equal(await card.locator("pre").textContent(), "make deploy");
    assert.equal(await card.getByRole("button", { name: "Always allow make" }).count(), 1);
    assert.equal(await card.getByText("Nothing runs until you choose.").count(), 1);
    await saveScreenshot(bubble, "assistant-window-consent");

    await card.getByRole("button", { name: "Allow", exact: true }).click();
    await card.waitFor({ state: "detached", timeout: 15_000 });
    const answered = shownTurn().and(bubble.locator('[data-status="answered"]'));
    await answered.filter({ hasText: "The deploy was allowed." }).waitFor({ timeout: 15_000 });
    await idle();
    assert.equal(await main.invoke("agent_waiting_consent"), null);
    assert.match(await bubble.getByTestId("turn-stepper").textContent(), /2 of 2/);
    await saveScreenshot(bubble, "assistant-window-allowed");
  });

  test("the folder button lists the assistant's folders", async () => {
    const button = bubble.getByTestId("folder-button");
    assert.equal(await button.textContent(), "acme");
    assert.match(await button.getAttribute("title"), /acme\nCommands you approve can reach files outside this folder\./);
    await button.click();
    const menu = bubble.getByRole("menu", { name: "Folders the assistant works in" });
    await menu.getByRole("menuitem", { name: /acme/ }).waitFor({ timeout: 15_000 });
    assert.equal(await menu.getByLabel("Current").count(), 1);
    assert.equal(await menu.getByRole("menuitem", { name: "Add folder" }).count(), 1);
    await saveScreenshot(bubble, "assistant-window-folders");
    await bubble.keyboard.press("Escape");
    await menu.waitFor({ state: "detached", timeout: 15_000 });
    assert.deepEqual(bubble.errors.map(String), [], "the window raised errors");
  });
});
