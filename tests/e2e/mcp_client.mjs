// The MCP SDK's own client on `vorma_mcp`, as an outside AI client starts it,
// for the tests that drive the running program's library through it.
//
//   await waitForBridge(program);
//   const mcp = await connectMcp(place, { name: "e2e-search" });
//   const result = await mcp.callTool({ name: "search-transcripts", arguments: { query } });
import path from "node:path";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { repo } from "./harness.mjs";
import { waitFor } from "./recording_tools.mjs";

export const MCP_BIN = process.env.VORMA_MCP_BIN ?? path.join(repo, "build/bin/vorma_mcp");
export const BRIDGE_LISTENING = "[mcp-bridge] listening for vorma_mcp requests";

/** Resolves once the running program's bridge takes `vorma_mcp` requests. */
export function waitForBridge(program) {
  return waitFor("the bridge listener", () => program.output().includes(BRIDGE_LISTENING), 20_000);
}

/** An SDK client on `vorma_mcp` for the library of `place`. */
export async function connectMcp(place, { args = [], client = { name: "e2e-client", version: "1.0.0" } } = {}) {
  const transport = new StdioClientTransport({
    command: MCP_BIN,
    args,
    env: { HOME: place.home, PATH: process.env.PATH ?? "/usr/bin:/bin", NO_COLOR: "1", ...place.dirs },
    stderr: "pipe",
  });
  const sdk = new Client(client);
  await sdk.connect(transport);
  return sdk;
}
