// A local Ollama server for the browser tests, on 127.0.0.1: a tag list, a
// streamed model pull played from a script of chunks, deletion and the root
// probe. Point the program at it with VORMA_OLLAMA_BASE.
//
//   const ollama = await startOllamaServer({ models: [{ name: "llama3:8b" }] });
//   ollama.pullScript([{ text: '{"status":"pulling manifest"}\n' }, { text: "...", delayMs: 50 }]);
//   startProgram({ env: { VORMA_OLLAMA_BASE: ollama.base } });
//   await ollama.pullSent(1);   // the first pull has written its whole script
import http from "node:http";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startOllamaServer({ models = [] } = {}) {
  let tags = { models };
  let pull = [{ text: '{"status":"success"}\n' }];
  let holdPull = false;
  const requests = [];
  let pullsSent = 0;
  let pullsDropped = 0;
  const waiters = new Set();
  const changed = () => {
    for (const wake of waiters) wake();
  };
  const until = (check) =>
    new Promise((resolve) => {
      if (check()) return resolve();
      const wake = () => {
        if (!check()) return;
        waiters.delete(wake);
        resolve();
      };
      waiters.add(wake);
    });
  const server = http.createServer((req, res) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", async () => {
      let json = null;
      try {
        json = body ? JSON.parse(body) : null;
      } catch {
        // kept as null; the request is still recorded
      }
      requests.push({ method: req.method, path: req.url, body: json });
      if (req.method === "GET" && req.url === "/") {
        res.writeHead(200, { "content-type": "text/plain" });
        res.end("Ollama is running");
      } else if (req.method === "GET" && req.url === "/api/tags") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(tags));
      } else if (req.method === "POST" && req.url === "/api/pull") {
        res.writeHead(200, { "content-type": "application/x-ndjson" });
        res.flushHeaders();
        for (const chunk of pull) {
          if (chunk.delayMs) await sleep(chunk.delayMs);
          if (res.destroyed) return;
          res.write(chunk.text);
        }
        pullsSent += 1;
        changed();
        if (holdPull) {
          // left open until the client goes away
          res.once("close", () => {
            pullsDropped += 1;
            changed();
          });
          return;
        }
        res.end();
      } else if (req.method === "DELETE" && req.url === "/api/delete") {
        const known = tags.models.some((m) => m.name === json?.name);
        if (known) tags = { ...tags, models: tags.models.filter((m) => m.name !== json.name) };
        res.writeHead(known ? 200 : 404);
        res.end();
      } else {
        res.writeHead(404);
        res.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    /** Resolves once `count` pulls in all have written their whole script. */
    pullSent(count = 1) {
      return until(() => pullsSent >= count);
    },
    /** Resolves once `count` held pulls in all have been closed by the client. */
    pullDropped(count = 1) {
      return until(() => pullsDropped >= count);
    },
    setModels(list) {
      tags = { models: list };
    },
    // Chunks of the pull answer, each written after its delay; `hold` keeps
    // the answer open after the last one.
    pullScript(chunks, { hold = false } = {}) {
      pull = chunks;
      holdPull = hold;
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
