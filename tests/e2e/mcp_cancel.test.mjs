// A client cancels a get-transcript that waits on the meeting being recorded:
// through `vorma_mcp` with raw JSON-RPC lines, against `vorma` in the
// loopback shell. The cancelled call is never answered and ends at once in
// the application too (its activity row says cancelled), another call with
// an id of the same text but another JSON type keeps waiting, and later
// requests are answered meanwhile.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  invokeIn,
  launchBrowser,
  missingPrerequisite,
  missingProgram,
  missingSeedRig,
  repo,
  seedLibrary,
  temporaryHome,
} from "./harness.mjs";
import { initializeRequest, rawConsole } from "./mcp_lines.mjs";
import { waitFor } from "./recording_tools.mjs";

const MCP_BIN = process.env.VORMA_MCP_BIN ?? path.join(repo, "build/bin/vorma_mcp");
const WAIT_MS = 20_000;
const skip = missingPrerequisite() || missingProgram(MCP_BIN) || missingSeedRig();

const toolCall = (id, name, args) => ({ jsonrpc: "2.0", id, method: "tools/call", params: { name, arguments: args } });
const cancel = (requestId) => ({
  jsonrpc: "2.0",
  method: "notifications/cancelled",
  params: { requestId, reason: "the user moved on" },
});

describe("a held get-transcript cancelled by its client", { skip, timeout: 240_000 }, () => {
  const place = temporaryHome("vorma-mcp-cancel-");
  let browser;
  let program;
  let page;
  let meeting;
  let recording = false;

  before(async () => {
    browser = await launchBrowser();
    const seeded = await seedLibrary(browser, place, [{ title: "Held call", lines: 1 }], { name: "mcp-cancel" });
    ({ program, page, meetings: [meeting] } = seeded);
  });

  after(async () => {
    if (recording) await invokeIn(page, "engine_stop_session").catch(() => {});
    await browser?.close().catch(() => {});
    await program?.stop().catch(() => {});
    fs.rmSync(place.home, { recursive: true, force: true });
  });

  test("ends unanswered, leaves a cancelled row, and spares the call whose id is the number", async () => {
    const env = { HOME: place.home, PATH: process.env.PATH ?? "/usr/bin:/bin", NO_COLOR: "1", ...place.dirs };
    const session = rawConsole(MCP_BIN, env);
    try {
      session.send(initializeRequest(0));
      await session.answer(0);
      session.send({ jsonrpc: "2.0", method: "notifications/initialized" });
      session.send(toolCall(1, "get-transcript", { meeting_id: meeting.id }));
      const since = (await session.answer(1)).result.structuredContent.latestUtteranceAt;
      assert.ok(since, "the seeded meeting has no watermark");

      await invokeIn(page, "engine_start_session", { resumeMeetingId: meeting.id });
      recording = true;
      const wait = { meeting_id: meeting.id, since, wait_ms: WAIT_MS };
      session.send(toolCall(4, "get-transcript", wait));
      session.send(toolCall("4", "get-transcript", wait));
      // Both held in the application before the cancel.
      await new Promise((resolve) => setTimeout(resolve, 1_000));
      session.send(cancel("4"));

      // The cancelled call ends in the application long before its wait would.
      const rows = async () => (await invokeIn(page, "activity_list", { kind: "mcp" }))
        .filter((row) => row.label === "get-transcript");
      await waitFor("the cancelled call's row", async () => (await rows()).some((row) => row.outcome === "cancelled"), 15_000);
      const [cancelledRow] = (await rows()).filter((row) => row.outcome === "cancelled");
      assert.ok(cancelledRow.durationMs < WAIT_MS, `the cancelled call ran ${cancelledRow.durationMs} ms`);
      assert.equal(cancelledRow.meetingId, meeting.id);
      assert.equal(cancelledRow.clientName, "raw-lines");

      // Later requests are answered, the other call still waiting.
      session.send({ jsonrpc: "2.0", id: 5, method: "tools/list" });
      assert.equal((await session.answer(5)).result.tools.length, 13);

      // The number 4 was not cancelled: it is answered when its wait ends.
      const kept = await session.answer(4, WAIT_MS + 30_000);
      assert.equal(kept.result.isError, false, JSON.stringify(kept));
      // Its row beside the first, unheld call's: the cancel touched no other row.
      await waitFor("the kept call's row", async () => (await rows()).length === 3, 15_000);
      assert.deepEqual((await rows()).map((row) => row.outcome).sort(), ["cancelled", "ok", "ok"]);

      // A cancel of a finished call is ignored, and nothing ever answers "4".
      session.send(cancel(4));
      session.send({ jsonrpc: "2.0", id: 6, method: "ping" });
      await session.answer(6);
      assert.ok(!session.messages().some((m) => m.id === "4"), "the cancelled call was answered");
    } finally {
      const { code } = await session.close();
      assert.equal(code, 0, session.stderr());
    }
  });
});
