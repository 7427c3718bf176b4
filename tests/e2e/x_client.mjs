// The test X client (build/platform/vorma_x_test_client): a small program on
// the test display that holds the focus and the clipboard, the application a
// dictation types into. Its protocol is at the top of its source file.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { repo } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";
import { waitFor } from "./recording_tools.mjs";

export const X_CLIENT = path.join(repo, "build/platform/vorma_x_test_client");
// Its app id and name in vorma's list of running applications.
export const X_CLIENT_APP = "vorma_x_test_client";

/** Why the client cannot run here, or false. */
export function missingXClient() {
  if (!process.env.DISPLAY) return skipOrFail("no X display");
  return skipOrFail(!fs.existsSync(X_CLIENT) && `the test X client is not built: ${X_CLIENT}`);
}

/**
 * Starts the client and resolves once it is ready: `lines` is everything it
 * printed; `next(prefix)` resolves the rest of the first line after the last
 * one taken that starts with `prefix`; `ask(command)` sends a command and
 * resolves its answer; `stop()` ends it.
 */
export async function startXClient({ title = "Notes", text = "", html } = {}) {
  const args = ["--title", title, "--text", text, ...(html === undefined ? [] : ["--html", html])];
  const child = spawn(X_CLIENT, args, { stdio: ["pipe", "pipe", "inherit"] });
  const lines = [];
  readline.createInterface({ input: child.stdout }).on("line", (line) => lines.push(line));
  let taken = 0;
  const next = (prefix, what = prefix) =>
    waitFor(`the client's "${what}"`, () => {
      const at = lines.findIndex((line, i) => i >= taken && line.startsWith(prefix));
      if (at < 0) return null;
      taken = at + 1;
      return lines[at].slice(prefix.length).trim();
    });
  const ask = (command) => {
    child.stdin.write(`${command}\n`);
    return next(`${command.split(" ")[0]} `, command);
  };
  const stop = () => {
    if (child.exitCode === null) child.stdin.end("quit\n");
    child.kill();
  };
  const client = { child, lines, next, ask, stop, send: (command) => child.stdin.write(`${command}\n`) };
  try {
    await next("ready ");
  } catch (error) {
    stop();
    throw error;
  }
  return client;
}

/** The text of a Base64 answer, or null for "none". */
export const decoded = (answer) => (answer === "none" ? null : Buffer.from(answer, "base64").toString());
