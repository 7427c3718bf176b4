// A raw client of the loopback shell's command and event channel, speaking as
// the window its label names (`/ipc?label=…`), without a page: it invokes
// commands and keeps every event it listens to, in arrival order.
//
//   const bubble = await connectChannel(program, "agent", ["agent:state", "agent:turn"]);
//   await bubble.invoke("agent_ask", { question: "What did Ana say?" });
//   const idle = await bubble.next("agent:state", (state) => state.kind === "idle");
//   bubble.close();
import { WebSocket } from "ws";
import { waitFor } from "./recording_tools.mjs";

/** Connects as window `label` of `program` (from startProgram) and listens to `events`. */
export async function connectChannel(program, label, events = []) {
  const socket = new WebSocket(
    `ws://127.0.0.1:${program.port}/ipc?label=${encodeURIComponent(label)}&token=${program.token}`,
    { origin: program.origin },
  );
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });

  let nextId = 1;
  const pending = new Map(); // invoke or listen id -> {resolve, reject}
  const listeners = new Map(); // listener -> event name
  const heard = []; // {event, payload}
  socket.on("message", (data) => {
    const frame = JSON.parse(String(data));
    if (frame.t === "result") {
      const waiting = pending.get(frame.id);
      pending.delete(frame.id);
      if (frame.ok) waiting?.resolve(frame.value);
      else waiting?.reject(new Error(String(frame.error)));
    } else if (frame.t === "listening") {
      listeners.set(frame.listener, frame.event);
      const waiting = pending.get(frame.id);
      pending.delete(frame.id);
      waiting?.resolve(frame.listener);
    } else if (frame.t === "event") {
      heard.push({ event: frame.event, payload: frame.payload });
    }
  });
  const send = (frame) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ ...frame, id }));
    });

  for (const event of events) await send({ t: "listen", event });

  return {
    /** The command's value; throws with the program's error text. */
    invoke: (cmd, args = {}) => send({ t: "invoke", cmd, args }),
    /** {ok, value} or {ok: false, error}. */
    attempt: (cmd, args = {}) =>
      send({ t: "invoke", cmd, args }).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: error.message }),
      ),
    /** Every event heard so far, oldest first. */
    heard: () => [...heard],
    /** How many events were heard so far: a mark for `next`. */
    mark: () => heard.length,
    /**
     * The payload of the first `event` heard after `from` (a mark) for which
     * `match` holds; waits for it.
     */
    next: (event, match = () => true, from = 0, timeoutMs = 20_000) =>
      waitFor(
        `${event} after event ${from}`,
        () => heard.slice(from).find((h) => h.event === event && match(h.payload))?.payload,
        timeoutMs,
      ),
    close: () => socket.close(),
  };
}
