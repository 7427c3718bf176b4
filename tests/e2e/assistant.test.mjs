// The assistant core end to end in the loopback shell: the stand-in agent
// program, first on the program's PATH as `claude`, plays each turn's scenario
// and records how it was started. A typed question runs it in the workspace
// with the system prompt file and the user prompt and the turn settles; an
// uncovered shell command waits for the user's decision. A raw channel client
// labelled "agent" hears what the bubble hears: the turn's events in order,
// the streamed answer and the waiting ask. (A build whose bubble window is not
// made yet refuses that label; its event checks are skipped, the rest runs
// through the main window.)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startProgram } from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitFor } from "./recording_tools.mjs";
import { missingStandIn, standInAgent, waitForWindow } from "./agent_tools.mjs";

const NEEDS_ASSISTANT = "Give the assistant a name and a folder before asking it anything.";
const BUBBLE_EVENTS = ["agent:state", "agent:turn", "agent:delta", "agent:consent"];

describe("assistant core", { skip: missingStandIn(), timeout: 180_000 }, () => {
  const agent = standInAgent("vorma-assistant-");
  const { place, claude, workspace, play } = agent;
  let program;
  let main;
  let bubble = null; // the "agent" client, when the build has that window
  let noBubble = "";
  let workspaceId;
  // What the typed question's test saw, for the bubble's own checks.
  let typed = null;
  let consented = null;

  // Questions and decisions come from the bubble when there is one.
  const asker = () => bubble ?? main;
  // The folders of every start so far, oldest first.
  const runs = () => {
    const records = `${claude}.records`;
    if (!fs.existsSync(records)) return [];
    return fs
      .readdirSync(records)
      .filter((name) => name.startsWith("run-"))
      .sort((a, b) => Number(a.slice(4)) - Number(b.slice(4)))
      .map((name) => path.join(records, name));
  };
  const record = (run, file) => {
    const at = path.join(run, file);
    return fs.existsSync(at) ? fs.readFileSync(at, "utf8") : null;
  };
  const decisions = (run) =>
    (record(run, "decisions.jsonl") ?? "")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line).decision);
  const settled = () =>
    waitFor("the assistant to be idle", async () => (await main.invoke("agent_turn_state")).kind === "idle");

  before(async () => {
    agent.install();
    program = await startProgram({ name: "assistant", place, env: agent.env });
    main = await connectChannel(program, "main");
  });

  after(async () => {
    main?.close();
    bubble?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("without a name or a folder the assistant asks for them first", async () => {
    const off = await asker().attempt("agent_ask", { question: "Are you there?" });
    assert.deepEqual(off, {
      ok: false,
      error: "The assistant is off. Turn it on in Settings > Experimental.",
    });

    await main.invoke("settings_set_assistant_available", { on: true });
    await main.invoke("settings_delete_agent_identity");
    assert.deepEqual(await asker().attempt("agent_ask", { question: "Are you there?" }), {
      ok: false,
      error: NEEDS_ASSISTANT,
    });

    await main.invoke("settings_patch_agent_identity", { patch: { name: "Nova" } });
    assert.deepEqual(await asker().attempt("agent_ask", { question: "Are you there?" }), {
      ok: false,
      error: NEEDS_ASSISTANT,
    });

    const settings = await main.invoke("settings_add_agent_workspace", { dir: workspace });
    workspaceId = settings.agents.workspaces[0].id;
    assert.equal(settings.agents.activeId, workspaceId);
    assert.deepEqual(runs(), [], "no refused question started the agent");

    // With the assistant on, enabling its ear makes the assistant's windows.
    await main.invoke("settings_set", { partial: { agentWindowEnabled: true } });
    try {
      await waitForWindow(program, "agent");
      bubble = await connectChannel(program, "agent", BUBBLE_EVENTS);
    } catch (error) {
      noBubble = `this build has no bubble window to listen as: ${error.message}`;
    }
  });

  test("a typed question runs the agent in the workspace with its prompts", async () => {
    assert.ok(workspaceId, "the workspace of the first test");
    play(
      { do: "system" },
      { do: "message" },
      { do: "text", text: "<spoken>Ana said yes.</spoken>" },
      { do: "text", text: "Ana agreed to ship on Friday." },
      { do: "result", text: "<spoken>Ana said yes.</spoken>Ana agreed to ship on Friday." },
    );
    const from = bubble?.mark() ?? 0;
    const admitted = await asker().invoke("agent_ask", { question: "What did Ana say?" });
    assert.deepEqual(admitted, { kind: "working", turn: "asked" });
    await settled();
    typed = { from };

    const [run] = runs();
    assert.ok(run, "the stand-in started");
    assert.equal(record(run, "cwd.txt")?.trim(), fs.realpathSync(workspace));
    const args = JSON.parse(record(run, "args.json"));
    assert.ok(args.includes("--system-prompt-file"), args.join(" "));
    assert.ok((record(run, "system-prompt.txt") ?? "").length > 0, "the system prompt file was read");
    const prompt = record(run, "stdin.txt") ?? "";
    assert.ok(prompt.includes("What did Ana say?"), prompt);
    assert.match(prompt, /local time/);
    assert.equal(record(run, "finished.txt")?.trim(), "0");
  });

  test("the bubble hears the turn start, stream and settle", async (t) => {
    if (!bubble) return t.skip(noBubble);
    assert.ok(typed, "the typed question's test");
    const heard = bubble.heard().slice(typed.from);
    const order = heard.map((h) =>
      h.event === "agent:turn"
        ? `turn:${h.payload.status}`
        : h.event === "agent:state"
          ? `state:${h.payload.kind}`
          : h.event,
    );
    const first = (name) => order.indexOf(name);
    const seen = order.join(", ");
    // The working state and the working turn go out together, in either order.
    assert.ok(first("state:working") >= 0 && first("turn:working") >= 0, seen);
    assert.ok(first("state:working") < first("agent:delta"), seen);
    assert.ok(first("turn:working") < first("agent:delta"), seen);
    assert.ok(first("agent:delta") < first("turn:answered"), seen);
    assert.ok(first("turn:answered") < order.lastIndexOf("state:idle"), seen);

    const turns = heard.filter((h) => h.event === "agent:turn").map((h) => h.payload);
    const id = turns[0].id;
    assert.match(id, /^turn-\d+$/);
    assert.ok(turns.every((turn) => turn.id === id), "one turn");
    assert.equal(turns[0].question, "What did Ana say?");
    assert.equal(turns[0].backend, "claudeCode");
    const answered = turns.findLast((turn) => turn.status === "answered");
    assert.equal(answered.body, "Ana agreed to ship on Friday.");
    assert.equal(answered.spoken, "Ana said yes.");

    const deltas = heard.filter((h) => h.event === "agent:delta").map((h) => h.payload);
    assert.ok(deltas.every((delta) => delta.id === id), JSON.stringify(deltas));
    assert.equal(deltas.map((delta) => delta.text).join(""), "Ana agreed to ship on Friday.");
  });

  test("an uncovered shell command waits until the user allows it", async () => {
    assert.ok(workspaceId, "the workspace of the first test");
    await main.invoke("settings_set_workspace_commands", { workspaceId, choice: "ask", confirmed: true });
    play(
      { do: "system" },
      { do: "message" },
      { do: "ask", id: "perm-1", tool: "Bash", command: "make deploy" },
      { do: "text", text: "The deploy was ${decision}." },
      { do: "result", text: "The deploy was ${decision}." },
    );
    const earlier = runs().length;
    const from = bubble?.mark() ?? 0;
    await asker().invoke("agent_ask", { question: "Deploy it, please." });

    const waiting = await waitFor("the waiting ask", () => asker().invoke("agent_waiting_consent"));
    assert.equal(waiting.command, "make deploy");
    assert.deepEqual(waiting.programs, ["make"]);
    assert.equal(waiting.queued, 0);
    consented = { from, waiting };

    // Nothing answers for the user: the turn waits and the agent has no decision.
    const run = await waitFor("the stand-in's run", () => runs()[earlier]);
    assert.deepEqual(await main.invoke("agent_turn_state"), { kind: "working", turn: "asked" });
    assert.deepEqual(decisions(run), []);

    assert.equal(await asker().invoke("agent_decide", { id: waiting.id, answer: "allow" }), null);
    await settled();
    assert.deepEqual(decisions(run), ["allowed"]);
    assert.equal(await asker().invoke("agent_waiting_consent"), null);
    assert.deepEqual(await asker().attempt("agent_decide", { id: waiting.id, answer: "allow" }), {
      ok: false,
      error: "That is no longer waiting for an answer.",
    });
  });

  test("the bubble is shown the waiting ask and the allowed answer", async (t) => {
    if (!bubble) return t.skip(noBubble);
    assert.ok(consented, "the consent test");
    const heard = bubble.heard().slice(consented.from);
    const asks = heard.filter((h) => h.event === "agent:consent").map((h) => h.payload);
    assert.deepEqual(asks[0], consented.waiting);
    assert.equal(asks.at(-1), null, "the answered ask left the list");
    const answered = heard
      .filter((h) => h.event === "agent:turn" && h.payload.status === "answered")
      .at(-1)?.payload;
    assert.equal(answered?.body, "The deploy was allowed.");
  });
});
