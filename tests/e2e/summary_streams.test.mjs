// Summary runs in the built program against model servers that frame their
// answers in every way a server may: an answer whose body ends cleanly before
// the server's own end mark (the connection closed, or a chunked body ended;
// OpenAI-compatible and Ollama) fails the run with a sentence and leaves the
// earlier summary stored and in view; events written with bare carriage
// returns, spread over several data lines or after a byte-order mark, and a
// whole JSON answer from a server that does not stream, are read as the
// summary and as its title.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { missingPrerequisite, saveScreenshot } from "./harness.mjs";
import { missingLibraryWriter, writeLibrary } from "./library_tools.mjs";
import { showMeeting, tab } from "./meeting_tools.mjs";
import { startRawModelServer } from "./raw_model_server.mjs";
import { waitFor } from "./recording_tools.mjs";
import { startSettingsRig } from "./settings_tools.mjs";

const CUSTOM = "6c2f3d4e-0000-4000-8000-0000000000b1";
const OLLAMA = "6c2f3d4e-0000-4000-8000-0000000000b2";
const STORED = "## Notes\n\nKeep the budget as it is.";
const NOTES = "## Notes\n\n";
const SUMMARY = "## Notes\n\nShip on Friday.";
const INTERRUPTED = "The model's server closed the answer before it finished.";
const meetingId = (n) => `6c2f3d4e-4a5b-4c6d-8e7f-0000000000${String(n).padStart(2, "0")}`;

// The OpenAI-compatible event stream of an answer, each event one JSON text.
const events = (content) => [
  { choices: [{ delta: { content: content.slice(0, 10) } }] },
  { choices: [{ delta: { content: content.slice(10) } }] },
  { choices: [{ delta: {}, finish_reason: "stop" }] },
].map((event) => JSON.stringify(event));
const metadataText = (title) => JSON.stringify({ title, chapters: [{ timestamp: "00:00:00", title: "Shipping" }] });

// Each way of writing a whole answer: its parts for a given answer text.
const FORMS = [
  {
    name: "events ended by bare carriage returns",
    profile: CUSTOM,
    parts: (text) => [...events(text).map((json) => `data: ${json}\r\r`), "data: [DONE]\r\r"],
  },
  {
    name: "events whose JSON is spread over several data lines",
    profile: CUSTOM,
    parts: (text) => [
      // Cut between JSON tokens: {"choices": / [{"delta": / the rest.
      ...events(text).map((json) => {
        const first = json.indexOf("[");
        const second = json.indexOf('"delta":') + 8;
        return `data: ${json.slice(0, first)}\ndata:${json.slice(first, second)}\ndata: ${json.slice(second)}\n\n`;
      }),
      "data: [DONE]\n\n",
    ],
  },
  {
    name: "events after a byte-order mark",
    profile: CUSTOM,
    parts: (text) => ["\uFEFF", ...events(text).map((json) => `data: ${json}\n\n`), "data: [DONE]\n\n"],
  },
  {
    name: "one JSON answer from a server that does not stream",
    profile: CUSTOM,
    contentType: "application/json; charset=utf-8",
    parts: (text) => [
      JSON.stringify({ choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }] }),
    ],
  },
  {
    name: "Ollama records ended by bare carriage returns",
    profile: OLLAMA,
    contentType: "application/x-ndjson",
    parts: (text) => [
      `${JSON.stringify({ message: { role: "assistant", content: text.slice(0, 10) }, done: false })}\r`,
      `${JSON.stringify({ message: { role: "assistant", content: text.slice(10) }, done: false })}\r`,
      `${JSON.stringify({ message: { role: "assistant", content: "" }, done: true, done_reason: "stop" })}\r`,
    ],
  },
];

// Answers that end cleanly after their first piece, before any end mark.
const CUT_SHORT = [
  { name: "an event stream whose connection closes", profile: CUSTOM, end: "close" },
  { name: "an event stream whose chunked body ends", profile: CUSTOM, end: "chunked" },
  { name: "an Ollama stream whose connection closes", profile: OLLAMA, end: "close" },
  { name: "an Ollama stream whose chunked body ends", profile: OLLAMA, end: "chunked" },
].map((c, i) => ({ ...c, meetingId: meetingId(10 + i) }));
const FORMED = FORMS.map((f, i) => ({ ...f, meetingId: meetingId(20 + i) }));

const firstPiece = (profile) =>
  profile === OLLAMA
    ? `${JSON.stringify({ message: { role: "assistant", content: NOTES }, done: false })}\n`
    : `data: ${JSON.stringify({ choices: [{ delta: { content: NOTES } }] })}\n\n`;

const meetingRows = () => {
  const ended = Date.now() / 1000 - 600;
  const rows = [];
  const meeting = (id, title) => {
    rows.push([
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source) VALUES (?, ?, ?, ?, 'ended', 'manual')",
      [id, title, ended - 60, ended],
    ]);
    rows.push([
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) " +
        "VALUES (?, ?, 'microphone', 'We ship on Friday.', 0, 30, ?)",
      [`${id.slice(0, -4)}aa${id.slice(-2)}`, id, ended],
    ]);
  };
  for (const c of CUT_SHORT) {
    meeting(c.meetingId, "Budget review");
    rows.push([
      "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, generatedByProfileName) " +
        "VALUES (?, ?, 'notes', ?, ?, ?, 'Lab model')",
      [`${c.meetingId.slice(0, -4)}ff${c.meetingId.slice(-2)}`, c.meetingId, STORED, ended, c.profile],
    ]);
  }
  // Untitled, so that the metadata run asks for a title.
  for (const f of FORMED) meeting(f.meetingId, "New recording");
  return rows;
};

describe("summary streams", { skip: missingPrerequisite() || missingLibraryWriter(), timeout: 240_000 }, () => {
  let rig;
  let page;
  let model;

  const heardSince = async (from) => (await page.heard()).slice(from);
  const runSummary = async (meeting, profileId) => {
    const from = (await page.heard()).length;
    await page.invoke("llm_summarize", { meetingId: meeting, profileId });
    const ended = (h) => (h.event === "llm:complete" || h.event === "llm:error") && h.payload.meetingId === meeting;
    await waitFor(`the summary run of ${meeting}`, async () => (await heardSince(from)).some(ended), 30_000);
    return heardSince(from);
  };

  before(async () => {
    model = await startRawModelServer();
    rig = await startSettingsRig({
      name: "summary_streams",
      prefix: "vorma-summary-streams-",
      settings: {
        autoSummarize: false,
        generateChapters: true,
        generateActionPoints: false,
        llm: {
          profiles: [
            { id: CUSTOM, name: "Lab model", provider: "custom", model: "fake-1", baseUrl: model.baseUrl },
            { id: OLLAMA, name: "Home Ollama", provider: "ollama", model: "llama3", baseUrl: null },
          ],
          summaryProfileId: CUSTOM,
        },
      },
      env: { VORMA_OLLAMA_BASE: model.origin },
      events: ["meeting:title_updated", "llm:complete", "llm:error"],
      beforeStart: (place) => writeLibrary(place, meetingRows()),
      servers: [model],
    });
    ({ page } = rig);
  });
  after(() => rig?.close());

  for (const c of CUT_SHORT)
    test(`${c.name} fails the run and keeps the earlier summary`, async () => {
      model.forget();
      await showMeeting(page, c.meetingId);
      await tab(page, "Summary").click();
      await page.locator('[data-phase="complete"]').getByText("Keep the budget as it is.").waitFor();
      const asked = model.requests().length;
      model.script({
        parts: [firstPiece(c.profile)],
        end: c.end,
        contentType: c.profile === OLLAMA ? "application/x-ndjson" : undefined,
      });
      const heard = await runSummary(c.meetingId, c.profile);
      assert.deepEqual(
        heard.filter((h) => h.event.startsWith("llm:")).map((h) => [h.event, h.payload.error]),
        [["llm:error", INTERRUPTED]],
      );
      const { saved } = await page.invoke("llm_summary_snapshot", { meetingId: c.meetingId });
      assert.equal(saved?.content, STORED);
      // No metadata call follows a failed summary.
      assert.deepEqual(
        model.requests().slice(asked).map((r) => r.path),
        [c.profile === OLLAMA ? "/api/chat" : "/v1/chat/completions"],
      );

      // The view says so beside the summary it still shows.
      const failed = page.locator('[data-phase="error"]');
      await failed.getByRole("alert").getByText(INTERRUPTED).waitFor();
      await failed.getByText("Keep the budget as it is.").waitFor();
      await saveScreenshot(page, `summary-cut-short-${c.profile === OLLAMA ? "ollama" : "sse"}-${c.end}`);
      assert.deepEqual(page.errors, []);
    });

  for (const f of FORMED)
    test(`${f.name}: the summary and its title are read`, async () => {
      const title = `Shipping plan ${f.meetingId.slice(-2)}`;
      model.forget();
      model.script({ parts: f.parts(SUMMARY), contentType: f.contentType });
      model.script({ parts: f.parts(metadataText(title)), contentType: f.contentType });
      const heard = await runSummary(f.meetingId, f.profile);
      assert.deepEqual(heard.filter((h) => h.event === "llm:error"), []);
      const { saved } = await page.invoke("llm_summary_snapshot", { meetingId: f.meetingId });
      assert.equal(saved?.content, SUMMARY);
      const titled = heard.find((h) => h.event === "meeting:title_updated" && h.payload.meetingId === f.meetingId);
      assert.equal(titled?.payload.title, title);
    });
});
