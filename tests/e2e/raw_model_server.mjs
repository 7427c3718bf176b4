// A language model for the browser tests that writes its answers byte for
// byte, for the framings an ordinary HTTP server does not make: a body that
// ends cleanly before the answer is done, bare carriage returns, a byte-order
// mark. It serves the OpenAI-compatible chat and Ollama's native chat on
// 127.0.0.1, one script per chat request in the order they were queued. A
// script's parts are written as they are; then the connection closes, or,
// with `end: "chunked"`, the parts went as the chunks of a chunked body whose
// last chunk ends it while the connection stays open until the client goes.
//
//   const model = await startRawModelServer();
//   model.script({ parts: ['data: {"choices":[{"delta":{"content":"Hi"}}]}\n\n'], end: "chunked" });
//   profile.baseUrl = model.baseUrl;       // OpenAI-compatible: "http://127.0.0.1:PORT/v1"
//   env.VORMA_OLLAMA_BASE = model.origin;  // Ollama: "http://127.0.0.1:PORT"
import net from "node:net";

const CHAT_PATHS = ["/v1/chat/completions", "/api/chat"];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answer(socket, script) {
  if (!script) {
    const body = JSON.stringify({ error: { message: "no answer scripted" } });
    socket.end(
      `HTTP/1.1 500 Unscripted\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n` +
        `Connection: close\r\n\r\n${body}`,
    );
    return;
  }
  const chunked = script.end === "chunked";
  let head = `HTTP/1.1 200 OK\r\nContent-Type: ${script.contentType ?? "text/event-stream"}\r\n`;
  head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
  socket.write(head);
  for (const part of script.parts) {
    await sleep(10);
    if (socket.destroyed) return;
    const bytes = Buffer.from(part, "utf8");
    if (!chunked) socket.write(bytes);
    else if (bytes.length > 0) socket.write(Buffer.concat([Buffer.from(`${bytes.length.toString(16)}\r\n`), bytes, Buffer.from("\r\n")]));
  }
  if (chunked) socket.write("0\r\n\r\n"); // the body is over; the connection stays
  else socket.end();
}

export async function startRawModelServer() {
  const scripts = [];
  const requests = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
    let received = Buffer.alloc(0);
    let answered = false;
    socket.on("data", (data) => {
      if (answered) return;
      received = Buffer.concat([received, data]);
      const headEnd = received.indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      const head = received.subarray(0, headEnd).toString("latin1");
      const length = Number(/^content-length:\s*(\d+)/im.exec(head)?.[1] ?? 0);
      if (received.length < headEnd + 4 + length) return;
      answered = true;
      const [method, path] = head.split(" ");
      let body = null;
      try {
        body = JSON.parse(received.subarray(headEnd + 4, headEnd + 4 + length).toString("utf8"));
      } catch {
        // kept as null; the request is still recorded
      }
      requests.push({ method, path, body });
      if (method === "POST" && CHAT_PATHS.includes(path)) answer(socket, scripts.shift());
      else socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    baseUrl: `http://127.0.0.1:${port}/v1`,
    /** Queues the answer of a later chat request: {parts, end?: "close"|"chunked", contentType?}. */
    script(answer) {
      scripts.push(answer);
    },
    /** Drops the answers still queued (a failed test's leftovers). */
    forget() {
      scripts.length = 0;
    },
    /** Every request so far: {method, path, body}. */
    requests: () => requests.slice(),
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}
