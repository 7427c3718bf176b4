// Remote access end to end: vorma in the loopback shell, a relay on the
// loopback written for the test, the link credential in the keyring of
// scripts/test's D-Bus session, and the MCP settings' commands sent through
// the page's own command channel.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { WebSocket, WebSocketServer } from "ws";
import { missingKeyringSession } from "./calendar_tools.mjs";
import { missingProgram, startProgram, temporaryHome } from "./harness.mjs";
import { unfenced, writeLibrary } from "./library_tools.mjs";
import { randomUUID } from "node:crypto";
import fs from "node:fs";

const WAIT_MS = 15_000;

function missing() {
  return missingProgram() || missingKeyringSession();
}

/** Resolves once `check()` is truthy (its value), polling until `ms` pass. */
async function until(what, check, ms = WAIT_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

/** A relay on 127.0.0.1 that keeps each connection's handshake and messages. */
async function startRelay() {
  const server = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => server.once("listening", resolve));
  const links = [];
  server.on("connection", (socket, request) => {
    const link = { socket, url: request.url, headers: request.headers, texts: [], closed: false };
    socket.on("message", (data, binary) => {
      if (binary) return;
      const text = data.toString("utf8");
      if (text === "ping") return socket.send("pong");
      link.texts.push(text);
    });
    socket.on("close", () => (link.closed = true));
    links.push(link);
  });
  const port = server.address().port;
  return {
    base: `ws://127.0.0.1:${port}`,
    links,
    send: (link, message) => link.socket.send(JSON.stringify(message)),
    /** The parsed messages of `link` with tag `t`. */
    tagged: (link, t) => link.texts.map((text) => JSON.parse(text)).filter((m) => m.t === t),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** The main page's command channel, as the front end speaks it. */
async function openChannel(program) {
  // The page address is logged before the main window exists, and a page of
  // a window that is not open yet is refused (403): ask again until it is.
  const connect = () =>
    new Promise((resolve, reject) => {
      const socket = new WebSocket(
        `ws://127.0.0.1:${program.port}/ipc?label=main&token=${program.token}`,
        { origin: program.origin },
      );
      socket.once("open", () => resolve(socket));
      socket.once("error", reject);
    });
  const end = Date.now() + WAIT_MS;
  let socket;
  for (;;) {
    try {
      socket = await connect();
      break;
    } catch (error) {
      if (!/Unexpected server response: 403/.test(error.message) || Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  let next = 1;
  const waiting = new Map();
  const events = [];
  const listeners = new Map();
  socket.on("message", (data) => {
    const frame = JSON.parse(data.toString("utf8"));
    if (frame.t === "result" || frame.t === "listening") waiting.get(frame.id)?.(frame);
    if (frame.t === "event") events.push({ event: frame.event, payload: frame.payload });
  });
  const ask = (frame) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      socket.send(JSON.stringify({ ...frame, id }));
    });
  return {
    events,
    async invoke(cmd, args = {}) {
      const answer = await ask({ t: "invoke", cmd, args });
      if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
      return answer.value;
    },
    async listen(event) {
      const answer = await ask({ t: "listen", event });
      listeners.set(event, answer.listener);
    },
    /** Payloads of `event` so far. */
    payloads: (event) => events.filter((e) => e.event === event).map((e) => e.payload),
    close: () => socket.close(),
  };
}

/** The MCP session's answer with `id`, as the relay received it. */
function answer(relay, link, session, id) {
  return relay.tagged(link, "msg").find((m) => m.s === session && m.m?.id === id)?.m;
}

describe("remote access through the relay", { skip: missing() }, () => {
  let relay;
  const place = temporaryHome("vorma-e2e-remote-");

  before(async () => {
    relay = await startRelay();
  });
  after(async () => {
    await relay?.close();
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("a link code, a linked app, a read-only session, a restart and the last unlink", async () => {
    const env = { VORMA_RELAY_BASE: relay.base };
    let program = await startProgram({ place, env, name: "remote-mcp" });
    let channel;
    try {
      channel = await openChannel(program);
      await channel.listen("remote-mcp:status");
      const initial = await channel.invoke("remote_mcp_status");
      assert.equal(initial.available, true);
      assert.equal(initial.enabled, false);
      assert.equal(initial.linkCode, null);
      assert.deepEqual(initial.apps, []);
      assert.equal(initial.serverUrl, `${relay.base.replace("ws://", "http://")}/mcp`);

      assert.equal(await channel.invoke("remote_mcp_request_code"), null);
      const link = await until("the link's connection", () => relay.links[0]);
      const id = /^\/link\/connect\?id=([0-9a-f]{32})$/.exec(link.url)?.[1];
      assert.ok(id, link.url);
      assert.match(link.headers.authorization, /^Bearer [0-9a-f]{64}$/);
      await until("apps? and code?", () => relay.tagged(link, "code?").length === 1);
      assert.deepEqual(
        link.texts.map((text) => JSON.parse(text).t),
        ["apps?", "code?"],
      );

      relay.send(link, { t: "code", code: "K7P-42Q" });
      const shown = await until("the code in remote-mcp:status", () =>
        channel.payloads("remote-mcp:status").find((s) => s.linkCode?.code === "K7P-42Q"),
      );
      assert.equal(shown.enabled, true);
      assert.equal(shown.connected, true);

      const app = { id: "app-1", client: "Claude", linkedAt: 1_700_000_000 };
      relay.send(link, { t: "apps", apps: [app] });
      await until("remoteAccess true", async () => (await channel.invoke("settings_get")).remoteAccess);

      relay.send(link, { t: "open", s: "sess-1", client: "Claude" });
      const rpc = (id, method, params = {}) =>
        relay.send(link, { t: "msg", s: "sess-1", m: { jsonrpc: "2.0", id, method, params } });
      rpc(1, "initialize", {
        protocolVersion: "2025-06-18",
        capabilities: {},
        clientInfo: { name: "claude-ai", version: "0.1" },
      });
      const init = await until("initialize", () => answer(relay, link, "sess-1", 1));
      assert.equal(init.result.protocolVersion, "2025-06-18");
      assert.match(init.result.instructions, /It cannot change anything\./);
      assert.equal(init.result.instructions.length, 474);
      relay.send(link, {
        t: "msg",
        s: "sess-1",
        m: { jsonrpc: "2.0", method: "notifications/initialized" },
      });
      rpc(2, "tools/list");
      const tools = await until("tools/list", () => answer(relay, link, "sess-1", 2));
      assert.equal(tools.result.tools.length, 7);
      rpc(3, "tools/call", { name: "update-meeting", arguments: { meeting_id: "x", title: "y" } });
      const refused = await until("tools/call", () => answer(relay, link, "sess-1", 3));
      assert.equal(refused.result.isError, true);
      assert.equal(
        refused.result.content[0].text,
        "This server only reads. That tool is not available here.",
      );
      channel.close();
      channel = null;
      assert.equal(await program.stop(), 0);

      // At the next launch remote access is in use: the link connects at once, as the same desktop.
      program = await startProgram({ place, env, name: "remote-mcp-restart" });
      const again = await until("the connection at launch", () => relay.links[1]);
      assert.equal(again.url, link.url);
      assert.equal(again.headers.authorization, link.headers.authorization);
      await until("apps? after the restart", () => relay.tagged(again, "apps?").length === 1);
      relay.send(again, { t: "apps", apps: [app] });

      channel = await openChannel(program);
      await channel.listen("remote-mcp:status");
      await until("the linked app", async () => (await channel.invoke("remote_mcp_status")).apps.length === 1);
      assert.equal(await channel.invoke("remote_mcp_revoke", { id: "app-1" }), null);
      await until("the revoke", () => relay.tagged(again, "revoke").length === 1);
      assert.deepEqual(relay.tagged(again, "revoke")[0], { t: "revoke", id: "app-1" });
      relay.send(again, { t: "apps", apps: [] });
      await until("the link to stop", () => again.closed);
      const stopped = await channel.invoke("remote_mcp_status");
      assert.equal(stopped.enabled, false);
      assert.deepEqual(stopped.apps, []);
      await until("remoteAccess false", async () => (await channel.invoke("settings_get")).remoteAccess === false);
    } finally {
      channel?.close();
      await program.stop().catch(() => {});
    }
  });

  test("a remote session with writes reads a meeting fenced and renames it, until editMeetings is off", async () => {
    const home = temporaryHome("vorma-e2e-remote-writes-");
    const meeting = randomUUID();
    const program = await startProgram({ place: home, env: { VORMA_RELAY_BASE: relay.base }, name: "remote-mcp-writes" });
    let channel;
    try {
      writeLibrary(home, [
        [
          "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
          [meeting, "Budget review", 1_760_000_000, 1_760_003_600],
        ],
      ]);
      channel = await openChannel(program);
      const known = relay.links.length;
      assert.equal(await channel.invoke("remote_mcp_request_code"), null);
      const link = await until("the link's connection", () => relay.links[known]);
      await until("code?", () => relay.tagged(link, "code?").length === 1);
      relay.send(link, { t: "code", code: "W1R-7TE" });
      relay.send(link, { t: "apps", apps: [{ id: "app-w", client: "Claude", linkedAt: 1_700_000_000, writes: true }] });

      relay.send(link, { t: "open", s: "sess-w", client: "Claude", writes: true });
      let id = 0;
      const rpc = async (method, params = {}) => {
        const asked = ++id;
        relay.send(link, { t: "msg", s: "sess-w", m: { jsonrpc: "2.0", id: asked, method, params } });
        return until(method, () => answer(relay, link, "sess-w", asked));
      };
      const init = await rpc("initialize", {
        protocolVersion: "2025-06-18",
        capabilities: {},
        clientInfo: { name: "claude-ai", version: "0.1" },
      });
      assert.equal(init.result.protocolVersion, "2025-06-18");
      relay.send(link, { t: "msg", s: "sess-w", m: { jsonrpc: "2.0", method: "notifications/initialized" } });

      const read = await rpc("tools/call", { name: "get-meeting", arguments: { meeting_id: meeting } });
      assert.equal(read.result.isError, false, read.result.content[0].text);
      assert.equal(read.result.structuredContent, undefined);
      assert.equal(unfenced(read.result.content[0].text).title, "Budget review");

      const renamed = await rpc("tools/call", {
        name: "update-meeting",
        arguments: { meeting_id: meeting, title: "Budget review (Q4)" },
      });
      assert.equal(renamed.result.isError, false, renamed.result.content[0].text);
      const reread = await rpc("tools/call", { name: "get-meeting", arguments: { meeting_id: meeting } });
      assert.equal(unfenced(reread.result.content[0].text).title, "Budget review (Q4)");

      const permissions = (await channel.invoke("settings_get")).mcpPermissions;
      await channel.invoke("settings_set", { partial: { mcpPermissions: { ...permissions, editMeetings: false } } });
      const refused = await rpc("tools/call", {
        name: "update-meeting",
        arguments: { meeting_id: meeting, title: "Never applied" },
      });
      assert.equal(refused.result.isError, true);
      assert.equal(refused.result.content[0].text, "Turned off in vorma's settings.");
      const unchanged = await rpc("tools/call", { name: "get-meeting", arguments: { meeting_id: meeting } });
      assert.equal(unfenced(unchanged.result.content[0].text).title, "Budget review (Q4)");
    } finally {
      channel?.close();
      await program.stop().catch(() => {});
      fs.rmSync(home.home, { recursive: true, force: true });
    }
  });
});
