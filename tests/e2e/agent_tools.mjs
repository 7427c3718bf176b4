// The assistant in browser tests: the stand-in agent as `claude` on a
// temporary PATH, with a workspace folder, and a wait for the program to make
// one of the assistant's windows.
//
//   const agent = standInAgent("vorma-assistant-");
//   agent.install();
//   program = await startProgram({ name, place: agent.place, env: agent.env });
//   agent.play({ do: "message" }, { do: "result", text: "Hi." });
import fs from "node:fs";
import path from "node:path";
import { missingProgram, repo, temporaryHome } from "./harness.mjs";
import { connectChannel } from "./channel_client.mjs";
import { waitFor } from "./recording_tools.mjs";

export const standInPath = process.env.VORMA_AGENT_STAND_IN ?? path.join(repo, "build/bin/vorma_agent_stand_in");

/** Why the stand-in agent's tests cannot run here, or false. */
export function missingStandIn() {
  return missingProgram() || missingProgram(standInPath);
}

/** A temporary home whose tools/claude is the stand-in agent, with a folder to work in. */
export function standInAgent(prefix) {
  const place = temporaryHome(prefix);
  const tools = path.join(place.home, "tools");
  const claude = path.join(tools, "claude");
  const workspace = path.join(place.home, "folders", "acme");
  return {
    place,
    tools,
    claude,
    workspace,
    env: { PATH: `${tools}${path.delimiter}${process.env.PATH ?? ""}` },
    install() {
      fs.mkdirSync(tools, { recursive: true });
      fs.mkdirSync(workspace, { recursive: true });
      fs.symlinkSync(standInPath, claude);
    },
    /** The scenario every later start of `claude` plays, one step per line. */
    play(...steps) {
      fs.writeFileSync(`${claude}.scenario.jsonl`, steps.map((s) => JSON.stringify(s)).join("\n") + "\n");
    },
  };
}

/**
 * Waits until the program has made the window `label`: a page can speak as
 * a window only once it exists.
 */
export function waitForWindow(program, label) {
  return waitFor(`the ${label} window`, async () => {
    try {
      (await connectChannel(program, label)).close();
      return true;
    } catch {
      return false;
    }
  });
}
