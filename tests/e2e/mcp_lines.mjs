// vorma_mcp driven with raw JSON-RPC lines, for what an SDK client never
// sends: a ping before initialize, cancels by hand, cursors of our choosing.
//
//   const session = rawConsole(MCP_BIN, env);
//   session.send({ jsonrpc: "2.0", id: 1, method: "ping" });
//   const answer = await session.answer(1);
//   await session.close();
import { spawn } from "node:child_process";

export const initializeRequest = (id = 0) => ({
  jsonrpc: "2.0",
  id,
  method: "initialize",
  params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "raw-lines", version: "1.0" } },
});

/** A running vorma_mcp whose standard output is read as JSON-RPC lines. */
export function rawConsole(program, env, args = []) {
  const child = spawn(program, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  const messages = [];
  const waiters = new Set();
  let pending = "";
  let stderr = "";
  const exited = new Promise((resolve) => child.on("close", (code, signal) => resolve({ code, signal })));
  child.stdin.on("error", () => {});
  child.stderr.setEncoding("utf8").on("data", (chunk) => (stderr += chunk));
  child.stdout.setEncoding("utf8").on("data", (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      if (line.trim() === "") continue;
      messages.push(JSON.parse(line));
      for (const waiter of waiters) waiter();
    }
  });

  /** The first message that `matches`, waiting up to `timeoutMs` for it. */
  function message(matches, timeoutMs = 15_000, what = "a message") {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = messages.find(matches);
        if (!found) return false;
        clearTimeout(timer);
        waiters.delete(check);
        resolve(found);
        return true;
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`no ${what} within ${timeoutMs} ms; stderr:\n${stderr}`));
      }, timeoutMs);
      waiters.add(check);
      check();
    });
  }

  return {
    send: (value) => child.stdin.write(`${typeof value === "string" ? value : JSON.stringify(value)}\n`),
    /** The answer whose id equals `id` as JSON (the string "4" is not 4). */
    answer: (id, timeoutMs) =>
      message((m) => "id" in m && !("method" in m) && m.id === id, timeoutMs, `answer for ${JSON.stringify(id)}`),
    /** Every message read so far. */
    messages: () => messages.slice(),
    stderr: () => stderr,
    /** Ends the input and gives the exit status. */
    close: () => {
      child.stdin.end();
      return exited;
    },
  };
}
