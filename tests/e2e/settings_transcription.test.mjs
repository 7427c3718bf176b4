// The Transcription tab's model cards against a model server on 127.0.0.1:
// every speech pack but the two of "A mix of languages" is installed, so that
// card offers "Download"; a server that answers 404, and then one that sends
// an archive with the wrong digest, both leave the card at "Retry".
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { missingPrerequisite, saveScreenshot, temporaryHome } from "./harness.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { waitFor } from "./recording_tools.mjs";
import { openTab, startSettingsRig } from "./settings_tools.mjs";

const skip = missingPrerequisite() || missingFixtureModels();

// The packs of the "v3" option: the multilingual recogniser and its preview.
const MIXED_PACKS = ["parakeet-ultra-win", "nemotron-preview-560ms-win-v2"];

/** A model server that answers 404, or, once told, a small archive that matches no digest. */
async function modelServer() {
  const asked = [];
  let answer = "missing";
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (answer === "missing") response.writeHead(404).end();
    else response.writeHead(200, { "content-type": "application/zip" }).end(Buffer.alloc(4096, 7));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    asked,
    sendWrongArchives: () => (answer = "wrong"),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

describe("settings: recognition model cards", { skip, timeout: 180_000 }, () => {
  let rig;
  let models;
  let program;
  let page;

  before(async () => {
    const place = temporaryHome("vorma-settings-models-");
    installFixtureModels(place, { except: MIXED_PACKS });
    models = await modelServer();
    rig = await startSettingsRig({
      name: "settings-models",
      place,
      settings: { asrModelVersion: "v2" },
      env: { VORMA_MODEL_BASE: models.base },
      events: ["download:progress"],
      servers: [models],
    });
    ({ program, page } = rig);
  });
  after(() => rig?.close());

  const card = (value) => page.locator(`[data-testid="asr-card-${value}"]`);
  const askedForMixed = () => models.asked.filter((url) => MIXED_PACKS.some((pack) => url.includes(pack))).length;

  test("the installed option is selected and the missing one offers a download", async () => {
    await openTab(page, "Transcription");
    await card("v2").getByText("Selected").waitFor();
    await card("v3").getByRole("button", { name: "Download" }).waitFor();
  });

  test("a download the server answers with 404 ends in Retry", async () => {
    await card("v3").getByRole("button", { name: "Download" }).click();
    await card("v3").getByRole("button", { name: "Retry" }).waitFor({ timeout: 30_000 });
    assert.ok(askedForMixed() > 0, `asked for ${models.asked}`);
    assert.equal(await card("v3").getAttribute("data-status"), "failed");
    await saveScreenshot(page, "settings-model-card-retry");
  });

  test("a retried download whose archive has the wrong digest ends in Retry again", async () => {
    models.sendWrongArchives();
    const from = (await page.heard()).length;
    const statuses = async () =>
      (await page.heard())
        .slice(from)
        .map((h) => [h.payload.models?.asrMultilingual?.status, h.payload.models?.previewMultilingual?.status]);
    await card("v3").getByRole("button", { name: "Retry" }).click();
    await waitFor("the retry under way", async () => (await statuses()).some((pair) => !pair.includes("failed")), 30_000);
    await waitFor("the digest failure", async () => /sha256 mismatch/.test(program.output()), 30_000);
    await waitFor("the retry given up", async () => (await statuses()).at(-1)?.includes("failed"), 60_000);
    await card("v3").getByRole("button", { name: "Retry" }).waitFor();
    assert.equal(await card("v3").getAttribute("data-status"), "failed");
    // The option in use stays selected throughout.
    await card("v2").getByText("Selected").waitFor();
    assert.deepEqual(page.errors.map(String), []);
  });
});
