// The MCP bridge end to end: `vorma` in the loopback shell over a seeded
// library, and `vorma_mcp` driven by the official MCP TypeScript SDK over
// standard input and output, as an outside AI client drives it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash, randomUUID } from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  missingProgram,
  missingSeedRig,
  openPage,
  seedLibrary,
  spawnProgram,
  startProgram,
  temporaryHome,
} from "./harness.mjs";
import { BRIDGE_LISTENING, MCP_BIN, connectMcp } from "./mcp_client.mjs";
import { missingStandIn, standInAgent } from "./agent_tools.mjs";
import { connectChannel } from "./channel_client.mjs";
import { missingLibraryWriter, PYTHON, readLibrary, unfenced, writeLibrary } from "./library_tools.mjs";
import { playVoices, waitFor } from "./recording_tools.mjs";

const NOT_RUNNING = "vorma isn't running. Open the app, then retry.";
const TURNED_OFF = "Turned off in vorma's settings.";
const CLIENT = { name: "e2e-client", version: "1.2.3" };

const missing =
  missingPrerequisite() ||
  missingProgram(MCP_BIN) ||
  missingLibraryWriter();

// ---- The seeded library ----------------------------------------------------

const BASE = 1_760_000_000;
const PLAN = randomUUID();
const BIG = randomUUID();
const EMPTY = randomUUID();
const DICTATION = randomUUID();
const RARE = "zephyrine";
const PLAN_LINES = [
  "We agreed the budget for the quarter",
  `The ${RARE} roadmap ships on Friday`,
  "Thanks everyone see you next week",
];
// 1,000 lines of 20 words: a 20,000-word meeting.
const FILLER = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau";
const BIG_LINES = Array.from({ length: 1000 }, (_, i) => `Line${i} ${FILLER}`);

function seedStatements() {
  const meeting = (id, title, at) => [
    "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) " +
      "VALUES (?, ?, ?, ?, 'ended', 'manual')",
    [id, title, at, at + 3600],
  ];
  const segment = (meetingId, i, text, savedAt) => [
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
      "VALUES (?, ?, 'microphone', ?, ?, ?, ?)",
    [randomUUID(), meetingId, text, i * 3, i * 3 + 2.5, savedAt],
  ];
  const statements = [
    meeting(PLAN, "Planning review", BASE),
    meeting(BIG, "Long workshop", BASE + 7200),
    meeting(EMPTY, "Empty call", BASE + 14_400),
    ...PLAN_LINES.map((text, i) => segment(PLAN, i, text, BASE + 10 + i)),
    ...BIG_LINES.map((text, i) => segment(BIG, i, text, BASE + 8000 + i)),
    [
      "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES (?, ?, ?, 3000, 5)",
      [DICTATION, "Remember to call the supplier", BASE + 50],
    ],
  ];
  // One argument of the writer holds at most 128 KiB: batches.
  const batches = [];
  for (let i = 0; i < statements.length; i += 200) batches.push(statements.slice(i, i + 200));
  return batches;
}

// ---- Clients ---------------------------------------------------------------

/** An SDK client on `vorma_mcp` for the library of `place`. */
function connect(place, args = [], client = CLIENT) {
  return connectMcp(place, { args, client });
}

/** A tool call's result, or {error} with the JSON-RPC error's message and code. */
async function call(client, name, args = {}) {
  try {
    return await client.callTool({ name, arguments: args });
  } catch (error) {
    return { error: String(error?.message ?? error), code: error?.code };
  }
}

const textOf = (result) => result.content?.find((item) => item.type === "text")?.text ?? "";

/**
 * What a client that hands only `content` to its model sees of a result: its
 * one text item, parsed as JSON.
 */
function contentOnly(result) {
  assert.equal(result.content?.length, 1, JSON.stringify(result).slice(0, 300));
  assert.equal(result.content[0].type, "text");
  return JSON.parse(result.content[0].text);
}

/** vorma_mcp driven by raw JSON-RPC lines, as a client without an SDK drives it. */
function rawSession(place, args = []) {
  const child = spawn(MCP_BIN, args, {
    env: { HOME: place.home, PATH: process.env.PATH ?? "/usr/bin:/bin", NO_COLOR: "1", ...place.dirs },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const waiting = new Map();
  let buffered = "";
  let nextId = 1;
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    buffered += chunk;
    for (let end = buffered.indexOf("\n"); end >= 0; end = buffered.indexOf("\n")) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
  });
  child.stderr.resume();
  const send = (message) => child.stdin.write(`${JSON.stringify({ jsonrpc: "2.0", ...message })}\n`);
  /** The whole response line to one request: {result} or {error}. */
  const request = (method, params = {}) => {
    const id = nextId++;
    const answered = new Promise((resolve) => waiting.set(id, resolve));
    send({ id, method, params });
    return answered;
  };
  /** As `request`, with the params as this JSON text: JavaScript would write 1000.0 as 1000. */
  const requestText = (method, paramsText) => {
    const id = nextId++;
    const answered = new Promise((resolve) => waiting.set(id, resolve));
    child.stdin.write(`{"jsonrpc":"2.0","id":${id},"method":${JSON.stringify(method)},"params":${paramsText}}\n`);
    return answered;
  };
  const opened = request("initialize", {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "raw-lines", version: "1" },
  }).then(() => send({ method: "notifications/initialized" }));
  const close = () =>
    new Promise((resolve) => {
      child.on("close", resolve);
      child.stdin.end();
    });
  return { opened, request, requestText, close };
}

// Each read tool's arguments, and what its answer must hold.
const READ_CHECKS = [
  ["find-meetings", { query: "Planning" }, (v) => JSON.stringify(v).includes(PLAN)],
  ["get-meeting", { meeting_id: PLAN }, (v) => JSON.stringify(v).includes("Planning review")],
  ["get-transcript", { meeting_id: PLAN }, (v) => PLAN_LINES.every((l) => v.transcript.includes(l))],
  ["search-transcripts", { query: RARE }, (v) => JSON.stringify(v).includes(RARE)],
  ["get-open-meeting", {}, (v) => v.appRunning === true && v.live === false],
  ["find-dictations", {}, (v) => JSON.stringify(v).includes(DICTATION)],
  ["get-dictation", { dictation_id: DICTATION }, (v) => JSON.stringify(v).includes("supplier")],
];

/** The bridge socket of `place`'s library, found in its runtime folder. */
function bridgeSocket(place) {
  const dir = path.join(place.dirs.XDG_RUNTIME_DIR, "vorma");
  const name = fs.readdirSync(dir).find((f) => f.startsWith("vorma-mcp-bridge-") && !f.endsWith(".lock"));
  assert.ok(name, `no bridge socket in ${dir}`);
  return path.join(dir, name);
}

/** A raw connection to the bridge: `send` bytes, `reply()` resolves what came before it closed. */
function rawConnection(socket) {
  const connection = net.createConnection({ path: socket });
  let received = "";
  connection.setEncoding("utf8").on("data", (chunk) => (received += chunk));
  const closed = new Promise((resolve) => connection.on("close", resolve));
  connection.on("error", () => {});
  const opened = new Promise((resolve, reject) => {
    connection.once("connect", resolve);
    connection.once("error", reject);
  });
  return {
    opened,
    closed: () => connection.closed || connection.destroyed,
    send: (bytes) => connection.write(bytes),
    end: () => connection.end(),
    destroy: () => connection.destroy(),
    reply: () => closed.then(() => received),
  };
}

/** A page of the running program that records the events it hears. */
async function listeningPage(browser, program, events) {
  const page = await openPage(browser, program.url);
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await page.evaluate(async (names) => {
    window.__heard = [];
    for (const name of names)
      await window.__vorma.listen(name, (payload) => window.__heard.push({ event: name, payload }));
  }, events);
  page.heard = () => page.evaluate(() => window.__heard.slice());
  return page;
}

const mcpRows = async (page) => invokeIn(page, "activity_list", { kind: "mcp" });

async function startServing(place, name) {
  const program = await startProgram({ place, name });
  await waitFor("the bridge listener", () => program.output().includes(BRIDGE_LISTENING), 20_000);
  return program;
}

// ---- One running program over the seeded library -----------------------------

describe("vorma_mcp against a running vorma", { skip: missing }, () => {
  let place;
  let program;
  let browser;
  let page;
  let owner;

  before(async () => {
    place = temporaryHome("vorma-mcp-e2e-");
    program = await startServing(place, "mcp");
    for (const batch of seedStatements()) writeLibrary(place, batch);
    browser = await launchBrowser();
    page = await listeningPage(browser, program, ["db:invalidated", "meeting:gone"]);
    owner = await connect(place);
  });

  after(async () => {
    await owner?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await program?.stop().catch(() => {});
    if (place && !process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("the owner's surface lists 13 tools and 2 prompts", async () => {
    const { tools } = await owner.listTools();
    assert.equal(tools.length, 13);
    const { prompts } = await owner.listPrompts();
    assert.deepEqual(prompts.map((p) => p.name).sort(), ["find-action-items", "summarize-meeting"]);
  });

  test("summarize-meeting's text is the instructions, the lead line and the transcript", async () => {
    const prompt = await owner.getPrompt({ name: "summarize-meeting", arguments: { meeting_id: PLAN } });
    const text = prompt.messages[0].content.text;
    const head = `${SUMMARIZE_INSTRUCTIONS}\n\nPlease summarize the following meeting transcript:\n\n`;
    assert.equal(SUMMARIZE_INSTRUCTIONS.length, 1242);
    assert.ok(text.startsWith(head), text.slice(0, 300));
    for (const line of PLAN_LINES) assert.ok(text.includes(line), line);
    const empty = await owner.getPrompt({ name: "summarize-meeting", arguments: { meeting_id: EMPTY } });
    assert.equal(empty.messages[0].content.text, `No transcript found for meeting: ${EMPTY}`);
  });

  test("resources are listed and read; an unknown one fails with -32002", async () => {
    const listed = await owner.listResources();
    assert.ok(listed.resources.some((r) => r.uri === "meeting://recent"));
    const read = await owner.readResource({ uri: `meeting://${PLAN}` });
    assert.equal(JSON.parse(read.contents[0].text).title, "Planning review");
    await assert.rejects(owner.readResource({ uri: "meeting://no-such-meeting" }), (error) => {
      assert.equal(error.code, -32002);
      return true;
    });
  });

  test("each read tool answers the owner with structured content", async () => {
    for (const [name, args, holds] of READ_CHECKS) {
      const result = await call(owner, name, args);
      assert.equal(result.error, undefined, `${name}: ${result.error}`);
      assert.equal(result.isError, false, `${name}: ${textOf(result)}`);
      assert.ok(holds(result.structuredContent), `${name}: ${JSON.stringify(result.structuredContent).slice(0, 300)}`);
    }
  });

  test("a client that reads only content finds each read tool's data in its text", async () => {
    for (const [name, args, holds] of READ_CHECKS) {
      const result = await call(owner, name, args);
      assert.equal(result.error, undefined, `${name}: ${result.error}`);
      const value = contentOnly(result);
      assert.ok(holds(value), `${name}: ${JSON.stringify(value).slice(0, 300)}`);
      assert.deepEqual(value, result.structuredContent, name);
    }
  });

  test("raw lines: read results carry their JSON as text, bad values are refused by name", async () => {
    const raw = rawSession(place);
    try {
      await raw.opened;
      const tool = async (name, args) => {
        const answer = await raw.request("tools/call", { name, arguments: args });
        assert.equal(answer.error, undefined, `${name}: ${JSON.stringify(answer.error)}`);
        return answer.result;
      };
      const meeting = await tool("get-meeting", { meeting_id: PLAN });
      assert.equal(meeting.isError, false);
      assert.equal(meeting.content.length, 1);
      assert.deepEqual(JSON.parse(meeting.content[0].text), meeting.structuredContent);
      assert.equal(meeting.structuredContent.title, "Planning review");

      const SOURCES = 'Use "microphone" or "system".';
      const STATES = 'Use "scheduled", "starting", "recording", "processing", "crashed", "restarting", "ended" or "failed".';
      const refusals = [
        ["get-transcript", { meeting_id: PLAN, source: "bogus" }, `Invalid \`source\`: bogus. ${SOURCES}`],
        ["search-transcripts", { query: RARE, source: "mic" }, `Invalid \`source\`: mic. ${SOURCES}`],
        ["find-meetings", { state: "bogus" }, `Invalid \`state\`: bogus. ${STATES}`],
        ["find-meetings", { kind: "bogus" }, 'Invalid `kind`: bogus. Use "meeting", "import" or "any".'],
        [
          "schedule-meeting",
          { title: "Typed", start: "2030-01-01T10:00:00Z", end: "2030-01-01T11:00:00Z", external_id: "t", calendar: 12345 },
          "`calendar`: invalid type: integer `12345`, expected a string",
        ],
        ["search-transcripts", { query: RARE, limit: -1 }, "`limit`: invalid type: integer `-1`, expected u64"],
        ["find-meetings", { speaker_count: "2" }, '`speaker_count`: invalid type: string "2", expected u64'],
      ];
      for (const [name, args, text] of refusals) {
        const result = await tool(name, args);
        assert.equal(result.isError, true, `${name} ${JSON.stringify(args)}`);
        assert.deepEqual(result.content, [{ type: "text", text }]);
      }
      // A whole float is its integer, as Python's json writes it; a fraction is not.
      const toolText = async (name, argsText) => {
        const answer = await raw.requestText("tools/call", `{"name":"${name}","arguments":${argsText}}`);
        assert.equal(answer.error, undefined, `${name}: ${JSON.stringify(answer.error)}`);
        return answer.result;
      };
      const whole = await toolText("search-transcripts", `{"query":"${RARE}","limit":1000.0,"offset":-0.0}`);
      assert.equal(whole.isError, false, textOf(whole));
      assert.ok(JSON.stringify(whole.structuredContent.results).includes(RARE), JSON.stringify(whole.structuredContent));
      const ATTENDEE = 'an object with `email` (or an array in that key order)';
      const SLOT = '"title":"Typed","start":"2030-01-01T10:00:00Z","end":"2030-01-01T11:00:00Z"';
      for (const [name, argsText, text] of [
        ["find-meetings", '{"limit":1.5}', "`limit`: invalid type: floating point `1.5`, expected u64"],
        ["find-meetings", '{"limit":-1.0}', "`limit`: invalid type: integer `-1`, expected u64"],
        ["schedule-meeting", `{${SLOT},"attendees":["x"]}`, `\`attendees[0]\`: invalid type: string "x", expected ${ATTENDEE}`],
        ["schedule-meeting", `{${SLOT},"attendees":[{"email":5}]}`, "`attendees[0].email`: invalid type: integer `5`, expected a string"],
      ]) {
        const result = await toolText(name, argsText);
        assert.equal(result.isError, true, `${name} ${argsText}`);
        assert.deepEqual(result.content, [{ type: "text", text }], `${name} ${argsText}`);
      }

      // The accepted values still answer, and a huge offset reads past the end.
      const ended = await tool("find-meetings", { state: "ended" });
      assert.ok(JSON.stringify(ended.structuredContent.meetings).includes(PLAN));
      const mic = await tool("get-transcript", { meeting_id: PLAN, source: "microphone" });
      assert.ok(PLAN_LINES.every((line) => mic.structuredContent.transcript.includes(line)));
      const far = await tool("search-transcripts", { query: RARE, offset: 2 ** 63 });
      assert.deepEqual(far.structuredContent, { nextOffset: null, results: [] });

      // Every integer argument is listed as the decoder takes it: whole, from 0 up.
      const { result: listed } = await raw.request("tools/list");
      let integers = 0;
      for (const { name, inputSchema } of listed.tools)
        for (const [key, field] of Object.entries(inputSchema.properties ?? {}))
          if ([field.type].flat().includes("integer")) {
            integers += 1;
            assert.equal(field.format, "uint64", `${name} ${key}`);
            assert.equal(field.minimum, 0, `${name} ${key}`);
          }
      assert.equal(integers, 6);

      // One media type per URI, in the templates, the listing and a read alike.
      const MARKDOWN = "text/markdown";
      const JSON_TYPE = "application/json";
      const { result: templates } = await raw.request("resources/templates/list");
      assert.deepEqual(
        templates.resourceTemplates.map((t) => [t.uriTemplate, t.mimeType]),
        [["meeting://{meetingId}", JSON_TYPE], ["meeting://{meetingId}/transcript", MARKDOWN], ["meeting://{meetingId}/summary", MARKDOWN]],
      );
      const { result: resources } = await raw.request("resources/list");
      assert.ok(resources.resources.some((r) => r.uri === `meeting://${PLAN}`));
      for (const resource of resources.resources) assert.equal(resource.mimeType, JSON_TYPE, resource.uri);
      for (const [uri, type] of [
        ["meeting://recent", JSON_TYPE],
        [`meeting://${PLAN}`, JSON_TYPE],
        [`meeting://${PLAN}/transcript`, MARKDOWN],
        [`meeting://${PLAN}/summary`, MARKDOWN],
      ]) {
        const { result, error } = await raw.request("resources/read", { uri });
        assert.equal(error, undefined, `${uri}: ${JSON.stringify(error)}`);
        assert.deepEqual(result.contents.map((c) => [c.uri, c.mimeType]), [[uri, type]]);
      }
    } finally {
      await raw.close();
    }
  });

  test("a --read-only client gets a long transcript in fenced parts, each line once", async () => {
    const reader = await connect(place, ["--read-only"]);
    try {
      const seen = [];
      let since;
      for (let part = 0; part < 20; part++) {
        const args = since ? { meeting_id: BIG, since } : { meeting_id: BIG };
        const result = await call(reader, "get-transcript", args);
        assert.equal(result.isError, false, textOf(result));
        assert.equal(result.structuredContent, undefined);
        const page = unfenced(textOf(result));
        const lines = BIG_LINES.filter((line) => page.transcript.includes(`${line.split(" ")[0]} `));
        const words = lines.length * 20;
        assert.ok(words <= 4000, `part ${part} holds ${words} words`);
        seen.push(...lines.map((line) => line.split(" ")[0]));
        if (!page.transcript.includes("[This transcript continues.")) break;
        since = page.latestUtteranceAt;
      }
      assert.equal(seen.length, BIG_LINES.length);
      assert.equal(new Set(seen).size, BIG_LINES.length);
      // The owner gets it whole, in one reply.
      const whole = await call(owner, "get-transcript", { meeting_id: BIG });
      assert.ok(BIG_LINES.every((line) => whole.structuredContent.transcript.includes(line)));
    } finally {
      await reader.close();
    }
  });

  test("update-meeting renames a meeting and the page hears db:invalidated", async () => {
    const from = (await page.heard()).length;
    const result = await call(owner, "update-meeting", { meeting_id: PLAN, title: "Planning review (Q3)" });
    assert.equal(result.isError, false, textOf(result));
    assert.deepEqual(result.structuredContent.changed, ["title"]);
    await waitFor("db:invalidated with meetings", async () =>
      (await page.heard()).slice(from).some((h) => h.event === "db:invalidated" && h.payload.domains.includes("meetings")),
    );
  });

  test("write tools announce what they changed", async () => {
    const heardFrom = async (from, event, holds) =>
      waitFor(event, async () => (await page.heard()).slice(from).find((h) => h.event === event && holds(h.payload)));
    const steps = [
      ["edit-action-point", { action: "add", meeting_id: PLAN, description: "Send the budget" }, ["actionPoints"]],
      ["add-note", { meeting_id: PLAN, text: "Check the roadmap dates" }, ["meetingChrome"]],
    ];
    for (const [name, args, domains] of steps) {
      const from = (await page.heard()).length;
      const result = await call(owner, name, args);
      assert.equal(result.isError, false, `${name}: ${textOf(result)}`);
      await heardFrom(from, "db:invalidated", (p) => JSON.stringify(p.domains) === JSON.stringify(domains));
    }

    const start = new Date(Date.now() + 86_400_000).toISOString();
    const end = new Date(Date.now() + 90_000_000).toISOString();
    const schedule = { title: "Design sync", start, end, external_id: "e2e-1" };
    const scheduled = await call(owner, "schedule-meeting", schedule);
    assert.equal(scheduled.isError, false, textOf(scheduled));
    assert.equal(scheduled.structuredContent.status, "created");
    const id = scheduled.structuredContent.meetingId;
    const from = (await page.heard()).length;
    const cancelled = await call(owner, "cancel-scheduled-meeting", { meeting_id: id });
    assert.equal(cancelled.structuredContent.status, "cancelled");
    await heardFrom(from, "db:invalidated", (p) => JSON.stringify(p.domains) === '["upcoming","meetings"]');
    await heardFrom(from, "meeting:gone", (p) => p === id);
  });

  test("import-file refuses a relative path and a FIFO", async () => {
    const relative = await call(owner, "import-file", { file_path: "call.m4a" });
    assert.equal(relative.isError, true);
    const fifo = path.join(place.home, "pipe.m4a");
    execFileSync("mkfifo", [fifo]);
    const piped = await call(owner, "import-file", { file_path: fifo });
    assert.equal(piped.isError, true, textOf(piped));
  });

  test("each answered request leaves one redacted row; listings and bad lines leave none", async () => {
    const before = (await mcpRows(page)).length;
    const socket = bridgeSocket(place);
    const lines = [
      '{"kind":"listSurface","mode":{"kind":"owner"}}\n',
      "",
      "not json\n",
      '{"kind":"mcpTool","name":"x","args":{},"name":"y"}\n',
    ];
    for (const line of lines) {
      const raw = rawConnection(socket);
      await raw.opened;
      if (line) raw.send(line);
      raw.end();
      const reply = await raw.reply();
      if (line.includes("listSurface")) assert.match(reply, /"bootId":"[0-9a-f-]{36}"\}\n$/);
      else assert.equal(reply, "", line);
    }
    const over = rawConnection(socket);
    await over.opened;
    over.send(`{"kind":"mcpTool","name":"${"x".repeat(4 * 1024 * 1024 + 16)}","args":{}}\n`);
    assert.equal(await over.reply(), "");
    assert.equal((await mcpRows(page)).length, before);

    await call(owner, "get-meeting", { meeting_id: "no-such-meeting" });
    await call(owner, "import-file", { file_path: "/nowhere/call.MP3" });
    const reader = await connect(place, ["--read-only"]);
    await call(reader, "get-meeting", { meeting_id: "no-such-meeting" });
    await reader.close();
    const rows = (await mcpRows(page)).slice(0, 3);
    assert.equal(rows.length, 3);
    const [readOnly, importRow, ownerRow] = rows;
    assert.equal(readOnly.clientName, "vorma assistant");
    assert.equal(readOnly.clientVersion, null);
    assert.equal(importRow.label, "import-file");
    assert.equal(importRow.details, '{"ext":"mp3"}');
    assert.equal(ownerRow.clientName, CLIENT.name);
    assert.equal(ownerRow.clientVersion, CLIENT.version);
    assert.equal(ownerRow.details, '{"meeting_id":"no-such-meeting"}');
  });

  test("beside 49 idle connections a call is answered before any closes", async () => {
    const socket = bridgeSocket(place);
    const idle = Array.from({ length: 49 }, () => rawConnection(socket));
    await Promise.all(idle.map((c) => c.opened));
    const result = await call(owner, "get-meeting", { meeting_id: "beside-the-idle" });
    assert.equal(result.error, undefined, result.error);
    assert.ok(idle.every((c) => !c.closed()), "an idle connection closed before the call was answered");
    for (const c of idle) c.destroy();
  });

  test("50 concurrent calls get their own replies", async () => {
    const ids = Array.from({ length: 50 }, (_, i) => `missing-${i}`);
    const results = await Promise.all(ids.map((id) => call(owner, "get-meeting", { meeting_id: id })));
    results.forEach((result, i) => {
      const text = result.error ?? textOf(result);
      assert.equal(text, `Meeting not found: ${ids[i]}`);
    });
  });

  test("a peer of another user is refused", { skip: process.getuid?.() !== 0 && "needs root" }, async () => {
    // The host must refuse by the peer's user, not only by the folders' modes:
    // open the way to the socket for everyone while the other user knocks.
    const socket = bridgeSocket(place);
    const opened = [place.home, place.dirs.XDG_RUNTIME_DIR, path.dirname(socket)].map((dir) => [dir, 0o711]);
    opened.push([socket, 0o777]);
    const modes = opened.map(([file]) => [file, fs.statSync(file).mode & 0o7777]);
    // A system program, so the other user can run it wherever the checkout lies.
    const knock = `
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(20)
try:
    s.connect(sys.argv[1])
except OSError as error:
    sys.exit(f"could not reach the socket: {error}")
data = b""
try:
    s.sendall(b'{"kind":"mcpResourceList"}\\n')
    while chunk := s.recv(65536):
        data += chunk
except (BrokenPipeError, ConnectionResetError):
    pass
except TimeoutError:
    sys.exit("the host neither answered nor closed")
sys.exit(f"the host answered: {data[:200]!r}" if data else 0)
`;
    try {
      for (const [file, mode] of opened) fs.chmodSync(file, mode);
      const child = spawn(PYTHON, ["-c", knock, socket], { uid: 65534, gid: 65534, stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      const code = await new Promise((resolve, reject) => {
        child.on("error", reject);
        child.on("close", resolve);
      });
      assert.equal(code, 0, stderr.trim());
    } finally {
      for (const [file, mode] of modes) fs.chmodSync(file, mode);
    }
  });

  test("with every switch off the owner and a --read-only peer are turned away", async () => {
    const off = { readMeetings: false, readDictations: false, editMeetings: false, scheduleMeetings: false, importFiles: false };
    await invokeIn(page, "settings_set", { partial: { mcpPermissions: off } });
    const reader = await connect(place, ["--read-only"]);
    try {
      const owned = await call(owner, "get-meeting", { meeting_id: PLAN });
      assert.equal(textOf(owned), TURNED_OFF);
      assert.equal(owned.isError, true);
      assert.equal(textOf(await call(reader, "get-meeting", { meeting_id: PLAN })), TURNED_OFF);
    } finally {
      await reader.close();
      const on = Object.fromEntries(Object.keys(off).map((key) => [key, true]));
      await invokeIn(page, "settings_set", { partial: { mcpPermissions: on } });
    }
  });

});

// ---- A peer inside an assistant agent job ---------------------------------------

const OWNER_SERVER = "owner-library";
const TURNED_OFF_PERMISSIONS = {
  readMeetings: false,
  readDictations: false,
  editMeetings: false,
  scheduleMeetings: false,
  importFiles: false,
};

describe("a peer in an agent job", { skip: missing || missingStandIn(), timeout: 180_000 }, () => {
  const agent = standInAgent("vorma-mcp-agent-");
  const { place, claude, workspace, play } = agent;
  // Claude Code's own configuration lends the assistant's agent a second
  // library server, one that asks as the owner: a job's peer that tries to write.
  const ownerServer = { args: [], command: MCP_BIN };
  let program;
  let main;

  before(async () => {
    agent.install();
    fs.writeFileSync(path.join(place.home, ".claude.json"), JSON.stringify({ mcpServers: { [OWNER_SERVER]: ownerServer } }));
    program = await startProgram({ place, name: "mcp-agent-job", env: agent.env });
    await waitFor("the bridge listener", () => program.output().includes(BRIDGE_LISTENING), 20_000);
    for (const batch of seedStatements()) writeLibrary(place, batch);
    main = await connectChannel(program, "main");
    await main.invoke("settings_set_assistant_available", { on: true });
    // The assistant reads the library through its own read-only server too.
    await main.invoke("settings_patch_agent_identity", { patch: { name: "Nova", readsLibrary: true } });
    const settings = await main.invoke("settings_add_agent_workspace", { dir: workspace });
    const workspaceId = settings.agents.workspaces[0].id;
    // The user approved that server for its definition, as the assistant's review records it.
    const definition = createHash("sha256").update(JSON.stringify(ownerServer)).digest("hex");
    await main.invoke("settings_decide_workspace_mcp_server", {
      workspaceId,
      name: OWNER_SERVER,
      decision: { enabled: true, definition },
    });
    // With every switch off an ordinary peer is turned away; a job's reads are not.
    await main.invoke("settings_set", { partial: { mcpPermissions: TURNED_OFF_PERMISSIONS } });
  });

  after(async () => {
    main?.close();
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("reads but cannot write, whatever it asks as", async () => {
    const tool = (server, name, args) => ({ do: "mcp", server, tool: name, arguments: args, say: false });
    play(
      { do: "system" },
      { do: "message" },
      tool(OWNER_SERVER, "get-meeting", { meeting_id: PLAN }),
      tool(OWNER_SERVER, "update-meeting", { meeting_id: PLAN, title: "Taken over" }),
      tool("vorma-library", "get-meeting", { meeting_id: PLAN }),
      { do: "result", text: "Done." },
    );
    assert.deepEqual(await main.invoke("agent_ask", { question: "What was planned?" }), {
      kind: "working",
      turn: "asked",
    });
    await waitFor("the assistant to be idle", async () => (await main.invoke("agent_turn_state")).kind === "idle");

    const records = `${claude}.records`;
    const run = fs.readdirSync(records).find((name) => name.startsWith("run-"));
    const calls = fs
      .readFileSync(path.join(records, run, "mcp.jsonl"), "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line));
    assert.deepEqual(
      calls.map((c) => [c.server, c.tool, c.answered, c.isError]),
      [
        [OWNER_SERVER, "get-meeting", true, false],
        [OWNER_SERVER, "update-meeting", true, true],
        ["vorma-library", "get-meeting", true, false],
      ],
      JSON.stringify(calls),
    );
    // The owner's server was started as it is configured: it asked to write.
    assert.deepEqual(calls[1].args, []);
    assert.equal(calls[1].text, "This server only reads. That tool is not available here.");
    assert.ok(calls[0].text.includes("Planning review"), calls[0].text);
    assert.ok(calls[2].text.includes("Planning review"), calls[2].text);

    // Outside the job the same owner's client is turned away while the reads are off.
    const owner = await connect(place);
    try {
      assert.equal(textOf(await call(owner, "get-meeting", { meeting_id: PLAN })), TURNED_OFF);
    } finally {
      await owner.close();
    }
    const [row] = readLibrary(place, "SELECT title FROM meeting WHERE id = ?", [PLAN]);
    assert.equal(row.title, "Planning review");
  });
});

// ---- A meeting being recorded -------------------------------------------------

const liveSkip = missing || missingSeedRig();
describe("a get-transcript that waits on a live meeting", { skip: liveSkip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-mcp-live-");
  const WAIT_MS = 20_000;
  let browser;
  let program;
  let page;
  let meeting;
  let owner;
  let recording = false;

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(browser, place, [{ title: "Live call", lines: 2 }], { name: "mcp-live" });
    ({ program, page, meetings: [meeting] } = seeded);
    owner = await connect(place);
  });

  after(async () => {
    if (recording) await invokeIn(page, "engine_stop_session").catch(() => {});
    await owner?.close().catch(() => {});
    await browser?.close().catch(() => {});
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("returns once a new line is saved, before its wait ends", async () => {
    const now = await call(owner, "get-transcript", { meeting_id: meeting.id });
    const since = now.structuredContent.latestUtteranceAt;
    assert.ok(since, "the seeded meeting has no watermark");
    await invokeIn(page, "engine_start_session", { resumeMeetingId: meeting.id });
    recording = true;

    const asked = Date.now();
    const waiting = call(owner, "get-transcript", { meeting_id: meeting.id, since, wait_ms: WAIT_MS });
    const tone = { hz: 437, seconds: 2, silence: 1, offset: 0 };
    await playVoices(process.env.VORMA_TEST_MIC_FEED_SINK, path.join(place.home, "live.raw"), [tone]);
    const result = await waiting;
    assert.equal(result.isError, false, textOf(result));
    assert.equal(result.structuredContent.recording, true);
    assert.notEqual(result.structuredContent.latestUtteranceAt, since, "no line was saved during the wait");
    assert.ok(Date.now() - asked < WAIT_MS, "the call waited to its end although a line was saved");
  });
});

// ---- Starts and stops ------------------------------------------------------

describe("the bridge across starts and stops of vorma", { skip: missing }, () => {
  let place;
  after(() => {
    if (place && !process.env.VORMA_E2E_KEEP_HOME) fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a second launch hands over and the first keeps serving; after a kill the next start serves", async () => {
    place = temporaryHome("vorma-mcp-e2e-");
    const first = await startServing(place, "mcp-first");
    const client = await connect(place);
    try {
      const second = spawnProgram({ place });
      assert.deepEqual(await second.exited, { code: 0, signal: null }, second.output());
      assert.ok(!second.output().includes("[mcp-bridge]"), second.output());
      const served = await call(client, "get-open-meeting");
      assert.notEqual(textOf(served), NOT_RUNNING);

      first.child.kill("SIGKILL");
      await first.exited;
      await first.stop();
      const gone = await call(client, "get-meeting", { meeting_id: PLAN });
      assert.equal(textOf(gone), NOT_RUNNING);
      assert.equal(gone.isError, true);
      const closed = await call(client, "get-open-meeting");
      assert.deepEqual(closed.structuredContent, { appRunning: false, live: false, meeting: null });
      assert.deepEqual(contentOnly(closed), { appRunning: false, live: false, meeting: null });

      const next = await startServing(place, "mcp-next");
      try {
        const again = await call(client, "get-meeting", { meeting_id: "after-the-kill" });
        assert.notEqual(textOf(again), NOT_RUNNING);
      } finally {
        await next.stop();
      }
    } finally {
      await client.close();
    }
  });
});

const SUMMARIZE_INSTRUCTIONS = [
  "You are an expert meeting note-taker. Produce comprehensive, detailed meeting notes from the transcript below.",
  "",
  "If the user has provided their own notes taken during the meeting, incorporate them \u2014 they reflect what the user found most important. Weave them naturally into the notes rather than listing them separately.",
  "",
  "Format your notes using Markdown. Use headings (##), bold (**), and bullet lists (-) to structure the content clearly.",
  "",
  "Structure your notes as:",
  "- **Overview**: 2-3 sentences describing the meeting's purpose and outcome",
  '- **Topics**: a chronological list of topics discussed, each prefixed with the timestamp where that topic begins (e.g. "- [00:04:32] Design review for onboarding flow"). Use the timestamps from the transcript to identify when each topic starts.',
  "- **Key discussion points**: detailed bullet points with relevant context",
  "- **Decisions made**: bullet points (if any)",
  "- **Action items**: bullet points with owner if identifiable (if any)",
  "- **Additional notes**: anything else noteworthy",
  "",
  'Be thorough and detailed. Use the speakers\' own words where possible. Do not invent information that isn\'t in the transcript. If a section has no relevant content, omit it entirely rather than writing "None" or "N/A".',
].join("\n");
