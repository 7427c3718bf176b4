// vorma_mcp with no application running: the official MCP client connects over
// standard input and output, sees each surface's greeting and tools, and gets
// the not-running answer for a tool call; raw lines ping before the handshake
// and page the lists with cursors; random input ends the program with status
// 0 or 1, never a signal, and standard output carries nothing but protocol
// lines.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { missingProgram, repo, temporaryHome } from "./harness.mjs";
import { initializeRequest, rawConsole } from "./mcp_lines.mjs";

const consoleProgram = process.env.VORMA_MCP_BIN ?? path.join(repo, "build/bin/vorma_mcp");
const skip = missingProgram(consoleProgram);
const NOT_RUNNING = "vorma isn't running. Open the app, then retry.";

function consoleEnvironment() {
  const { home, dirs } = temporaryHome("vorma-mcp-e2e-");
  return { HOME: home, ...dirs, NO_COLOR: "1" };
}

/** A connected SDK client on a fresh vorma_mcp with these arguments. */
async function connect(args) {
  const transport = new StdioClientTransport({
    command: consoleProgram,
    args,
    env: consoleEnvironment(),
    stderr: "pipe",
  });
  const client = new Client({ name: "vorma-e2e", version: "1.0.0" });
  await client.connect(transport);
  return client;
}

/** Runs vorma_mcp on `input` and gives its exit, signal and both outputs. */
function runOnInput(input, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(consoleProgram, args, {
      env: consoleEnvironment(),
      stdio: ["pipe", "pipe", "pipe"],
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("error", reject);
    child.on("close", (code, signal) => resolve({ code, signal, stdout, stderr }));
    child.stdin.on("error", () => {}); // the program may end before reading everything
    child.stdin.end(input);
  });
}

/** A fixed-seed generator, so a failing input can be found again. */
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function randomLine(next) {
  const pieces = ['{"jsonrpc":"2.0"', ',"id":', "1", ',"method":"tools/call"', "}", "[", "]",
    '"\\ud800"', "\xff\xfe", "\n", "null", '{"a":', ",", "\\", '"', "  "];
  let line = "";
  const count = 1 + Math.floor(next() * 40);
  for (let i = 0; i < count; i += 1) line += pieces[Math.floor(next() * pieces.length)];
  return line;
}

const INITIALIZE = JSON.stringify({
  jsonrpc: "2.0",
  id: 0,
  method: "initialize",
  params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "raw" } },
});

describe("vorma_mcp without the application", { skip }, () => {
  test("the owner's surface: greeting, 13 tools, and the not-running answer", async () => {
    const client = await connect([]);
    try {
      assert.deepEqual(client.getServerVersion(), { name: "vorma", version: "1.18.0" });
      assert.equal(client.getInstructions().length, 298);
      const capabilities = client.getServerCapabilities();
      assert.deepEqual(Object.keys(capabilities).sort(), ["prompts", "resources", "tools"]);
      const { tools } = await client.listTools();
      assert.equal(tools.length, 13);
      assert.ok(tools.some((tool) => tool.name === "import-file"));
      const result = await client.callTool({ name: "get-meeting", arguments: { meeting_id: "x" } });
      assert.equal(result.isError, true);
      assert.deepEqual(result.content, [{ type: "text", text: NOT_RUNNING }]);
      const open = await client.callTool({ name: "get-open-meeting", arguments: {} });
      const closed = { appRunning: false, live: false, meeting: null };
      assert.deepEqual(open.structuredContent, closed);
      // A client that hands only `content` to its model learns the same.
      assert.equal(open.content.length, 1);
      assert.equal(open.content[0].type, "text");
      assert.deepEqual(JSON.parse(open.content[0].text), closed);
    } finally {
      await client.close();
    }
  });

  test("--read-only: the read-only greeting, 7 tools, and writes refused", async () => {
    const client = await connect(["--read-only"]);
    try {
      assert.equal(client.getInstructions().length, 474);
      assert.deepEqual(Object.keys(client.getServerCapabilities()), ["tools"]);
      const { tools } = await client.listTools();
      assert.equal(tools.length, 7);
      assert.ok(tools.every((tool) => tool.annotations.readOnlyHint === true));
      const refused = await client.callTool({ name: "update-meeting", arguments: {} });
      assert.equal(refused.isError, true);
      assert.equal(refused.content[0].text,
        "This server only reads. That tool is not available here.");
      const read = await client.callTool({ name: "find-meetings", arguments: {} });
      assert.equal(read.content[0].text, NOT_RUNNING);
    } finally {
      await client.close();
    }
  });

  test("a ping before initialize is answered and the handshake still follows", async () => {
    const session = rawConsole(consoleProgram, consoleEnvironment());
    try {
      session.send({ jsonrpc: "2.0", id: "early", method: "ping" });
      const pong = await session.answer("early");
      assert.deepEqual(pong, { jsonrpc: "2.0", id: "early", result: {} });
      session.send(initializeRequest(0));
      const greeting = await session.answer(0);
      assert.equal(greeting.result.protocolVersion, "2025-06-18");
      session.send({ jsonrpc: "2.0", method: "notifications/initialized" });
      session.send({ jsonrpc: "2.0", id: 1, method: "tools/list" });
      assert.equal((await session.answer(1)).result.tools.length, 13);
    } finally {
      const { code } = await session.close();
      assert.equal(code, 0, session.stderr());
    }
  });

  test("notifications before initialize are ignored: a cancelled ping and an early initialized", async () => {
    const session = rawConsole(consoleProgram, consoleEnvironment());
    try {
      session.send('{"jsonrpc":"2.0","id":1,"method":"ping"}');
      await session.answer(1);
      session.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 1 } });
      session.send({ jsonrpc: "2.0", method: "notifications/initialized" });
      session.send(initializeRequest(0));
      const greeting = await session.answer(0);
      assert.equal(greeting.result.protocolVersion, "2025-06-18");
      session.send({ jsonrpc: "2.0", id: 2, method: "tools/list" });
      assert.equal((await session.answer(2)).result.tools.length, 13);
      // Nothing answered the notifications.
      assert.deepEqual(session.messages().map((m) => m.id), [1, 0, 2]);
    } finally {
      const { code } = await session.close();
      assert.equal(code, 0, session.stderr());
    }
  });

  test("every list refuses a cursor with -32602 and takes a null one as none", async () => {
    const session = rawConsole(consoleProgram, consoleEnvironment());
    try {
      session.send(initializeRequest(0));
      await session.answer(0);
      const lists = ["tools/list", "prompts/list", "resources/list", "resources/templates/list"];
      let id = 1;
      for (const method of lists) {
        for (const cursor of ["next", "", 2]) {
          session.send({ jsonrpc: "2.0", id, method, params: { cursor } });
          const refused = await session.answer(id);
          assert.equal(refused.error?.code, -32602, `${method} with cursor ${JSON.stringify(cursor)}`);
          id += 1;
        }
        session.send({ jsonrpc: "2.0", id, method, params: { cursor: null } });
        const first = await session.answer(id);
        // Without the application the owner's resource list says it is not
        // running (-32603); the cursor itself is never the complaint.
        assert.notEqual(first.error?.code, -32602, `${method} with a null cursor`);
        id += 1;
      }
    } finally {
      await session.close();
    }
  });

  test("an input closed at once fails the handshake after the start line", async () => {
    const run = await runOnInput("");
    assert.equal(run.code, 1);
    assert.equal(run.stdout, "");
    assert.match(run.stderr, /^\[vorma-mcp\] Server started, listening on stdio\n/);
    assert.match(run.stderr, /\nError: /);
  });

  test("random lines end it with status 0 or 1 and only protocol lines on stdout", async () => {
    const next = generator(36);
    for (let round = 0; round < 20; round += 1) {
      const lines = [];
      if (round % 2 === 0) lines.push(INITIALIZE);
      for (let i = 0; i < 50; i += 1) lines.push(randomLine(next));
      const run = await runOnInput(Buffer.from(lines.join("\n") + "\n", "latin1"));
      assert.equal(run.signal, null, `round ${round} ended by ${run.signal}`);
      assert.ok(run.code === 0 || run.code === 1, `round ${round} exited ${run.code}`);
      for (const line of run.stdout.split("\n").filter((text) => text !== "")) {
        const message = JSON.parse(line);
        assert.equal(message.jsonrpc, "2.0");
      }
    }
  });
});
