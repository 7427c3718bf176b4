// A language model for the browser tests: an OpenAI-compatible chat server
// on 127.0.0.1 that streams scripted answers as server-sent events, one
// script per request in the order they were queued. A script either ends the
// stream with its finish reason or holds it open until the client goes away.
// A script's `dataField` starts its event lines ("data:" for a server that
// writes no space after the colon; "data: " when left out).
//
//   const model = await startModelServer();
//   model.script({ pieces: ["Draft ", "notes"], hold: true });
//   profile.baseUrl = model.baseUrl;   // "http://127.0.0.1:PORT/v1"
import http from "node:http";

export async function startModelServer() {
  const scripts = [];
  const requests = [];
  const closed = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      let json = {};
      try {
        json = JSON.parse(body);
      } catch {
        // an unreadable body gets the error answer below
      }
      const index = requests.length;
      requests.push({ path: req.url, body: json });
      const script = scripts.shift();
      if (!script || req.url !== "/v1/chat/completions") {
        res.writeHead(500, { "content-type": "application/json" });
        res.end(JSON.stringify({ error: { message: "no answer scripted" } }));
        return;
      }
      const field = script.dataField ?? "data: ";
      const sse = (value) => `${field}${JSON.stringify(value)}\n\n`;
      const delta = (content) => sse({ choices: [{ delta: { content } }] });
      res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
      res.on("close", () => {
        if (!res.writableFinished) closed.push(index);
      });
      for (const piece of script.pieces) res.write(delta(piece));
      if (script.hold) return; // open until the client goes away
      res.write(sse({ choices: [{ delta: {}, finish_reason: script.finish ?? "stop" }] }));
      res.end(`${field}[DONE]\n\n`);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    /** Queues the answer of a later request. */
    script(answer) {
      scripts.push(answer);
    },
    /** Every request so far: {path, body}. */
    requests: () => requests.slice(),
    /** The indexes (into requests) of the streams the client closed before their end. */
    closed: () => closed.slice(),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
