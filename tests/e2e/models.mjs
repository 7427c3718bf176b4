// The fixture speech packs as installed packs of a test home: the tiny ONNX
// models tests/fixtures makes (build/fixtures/models) copied into the models
// folder under the folder names of the real packs, so the program finds them
// at start-up as already downloaded and loads them through its real loaders.
//
//   const place = temporaryHome();
//   installFixtureModels(place);                       // every speech pack
//   installFixtureModels(place, { only: [ASR_PACK] });  // one pack, later
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { repo } from "./harness.mjs";
import { skipOrFail } from "./prerequisites.mjs";

// Each speech pack's folder under the models folder and the fixture folder
// that stands in for it. A speech pack counts as installed once its folder
// has an entry; the loaders then read the files by their real names.
export const SPEECH_PACKS = Object.freeze({
  "silero-vad-win-v2": "vad",
  "wespeaker-streaming-win": "diarizer",
  "parakeet-tdt-0.6b-v2-win-static": "tdt",
  "parakeet-ultra-win": "tdt",
  "parakeet-tdt-ctc-110m-win-int8": "ctc",
  "nemotron-preview-en-560ms-win-v2": "nemotron",
  "nemotron-preview-560ms-win-v2": "nemotron_multilingual",
  "parakeet-eou-streaming-320ms-win-v2": "eou",
});

// The recogniser pack of the "v2" tier: leaving it out keeps the engine from
// loading until it is installed.
export const ASR_PACK = "parakeet-tdt-0.6b-v2-win-static";

/** The fixture models: $VORMA_FIXTURE_MODELS_DIR, else build/fixtures/models of this checkout. */
export function fixtureModelsDir() {
  return process.env.VORMA_FIXTURE_MODELS_DIR ?? path.join(repo, "build/fixtures/models");
}

/** Why the fixture packs cannot be installed, or false. */
export function missingFixtureModels() {
  const root = fixtureModelsDir();
  for (const fixture of new Set(Object.values(SPEECH_PACKS)))
    if (!fs.existsSync(path.join(root, fixture)))
      return skipOrFail(`the fixture models are not made (ninja vorma_fixture_models): ${root}`);
  return false;
}

/** The models folder of a test home (from temporaryHome): $XDG_CACHE_HOME/Vorma/Models. */
export function modelsRoot(place) {
  return path.join(place.dirs.XDG_CACHE_HOME, "Vorma", "Models");
}

/**
 * Copies fixture packs into the home's models folder: those named in `only`,
 * else every speech pack but those in `except`. Answers the folders written.
 */
export function installFixtureModels(place, { only, except = [] } = {}) {
  const names = only ?? Object.keys(SPEECH_PACKS).filter((name) => !except.includes(name));
  const written = [];
  for (const name of names) {
    const fixture = SPEECH_PACKS[name];
    if (!fixture) throw new Error(`no fixture stands in for the pack ${name}`);
    const folder = path.join(modelsRoot(place), name);
    // The copy lands beside the folder and is renamed in, so a program that
    // scans meanwhile sees the pack whole or not at all.
    const staging = `${folder}.partial`;
    fs.rmSync(staging, { recursive: true, force: true });
    fs.cpSync(path.join(fixtureModelsDir(), fixture), staging, { recursive: true });
    fs.rmSync(folder, { recursive: true, force: true });
    fs.renameSync(staging, folder);
    written.push(folder);
  }
  return written;
}

/** A model server that has none of the packs: every request answers 404 and is kept. */
export async function emptyModelServer() {
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    asked,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}
