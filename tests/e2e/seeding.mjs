// The seeding of test libraries, exported through harness.mjs: a real
// recording of fixture speech per meeting, grown and filled only through the
// commands of the page's channel.
import { randomUUID } from "node:crypto";
import path from "node:path";
import {
  completeOnboarding,
  hasTool,
  invokeIn,
  missingPrerequisite,
  openPage,
  pngBytes,
  startProgram,
} from "./harness.mjs";
import { installFixtureModels, missingFixtureModels } from "./models.mjs";
import { missingTestPulse, playVoices, waitFor } from "./recording_tools.mjs";

/** The default text of seeded line `i`: words that hold no "aa", so a find for it counts only planted lines. */
export const seededLineText = (i) => `Seeded line ${i + 1} keeps its words`;

// The sound a seeded recording hears: a tone the fixture recogniser turns
// into words, then silence in which the voice gate ends the line.
const SEED_TONE = { hz: 437, seconds: 3, silence: 1, offset: 0 };
// Splits sent in one round trip of the page; each answers on its own.
const SPLIT_BATCH = 500;

/** Records `events` the page hears into `window.__seedHeard`. */
async function listenForSeeding(page, events) {
  await page.evaluate(async (names) => {
    window.__seedHeard ??= [];
    for (const name of names)
      await window.__vorma.listen(name, (payload) => window.__seedHeard.push({ event: name, payload }));
  }, events);
}

/**
 * The first event heard from index `from` on that is `event` and, for an
 * engine event, of one of `types`; with `payload`, the payload must equal it.
 */
async function heardWhile(page, what, { from, event, types, payload }, timeoutMs) {
  return waitFor(
    what,
    () =>
      page.evaluate(
        ([f, e, ts, p]) =>
          window.__seedHeard
            .slice(f)
            .find(
              (h) =>
                h.event === e &&
                (ts === null || ts.includes(h.payload?.type)) &&
                (p === null || h.payload === p),
            ) ?? null,
        [from, event, types ?? null, payload ?? null],
      ),
    timeoutMs,
  );
}

/**
 * Why a library cannot be seeded here (the program, chromium, the fixture
 * models or the test sound server is missing), or false.
 */
export function missingSeedRig() {
  return (
    missingPrerequisite() ||
    missingFixtureModels() ||
    missingTestPulse(hasTool, ["VORMA_TEST_MIC_FEED_SINK"])
  );
}

/**
 * Fills the home `place` (from temporaryHome) with recorded meetings, only
 * through commands of the page's channel: the fixture speech packs, the
 * onboarding finished (`settings_set`, plus `settings`), then per spec in
 * `meetings` a real recording of fixture speech into the test microphone,
 * during which `screenshots` images are pasted, then its transcript grown to
 * `lines` lines (`lineText(i)` each, evenly timed over the recorded line) by
 * splitting, and its `important` lines, transcript `notes` ({line, text}),
 * `meetingNotes`, `actionPoints` ({description, done}) and `tags` written.
 *
 * Resolves the running program (stop it), its open page (with the models
 * loaded) and per meeting {id, title, lineIds, lineTexts, noteIds,
 * screenshotIds, actionPointIds, tagIds, tookMs}.
 */
export async function seedLibrary(browser, place, meetings, { settings = {}, name = "seed" } = {}) {
  installFixtureModels(place);
  await completeOnboarding(browser, place, { asrModelVersion: "v2", ...settings });
  const program = await startProgram({ name, place });
  try {
    const page = await openPage(browser, program.url);
    await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
    await listenForSeeding(page, ["engine:event", "audio:processed"]);
    await waitFor("the models", () => invokeIn(page, "engine_get_models_ready"), 30_000);
    const seeded = [];
    for (const [index, spec] of meetings.entries())
      seeded.push(await seedMeeting(page, place, spec, index));
    return { program, page, meetings: seeded };
  } catch (error) {
    await program.stop().catch(() => {});
    throw error;
  }
}

async function seedMeeting(page, place, spec, index) {
  const { title = `Seeded meeting ${index + 1}`, lines = 1, lineText = seededLineText } = spec;
  const began = Date.now();
  const meetingId = await recordFixtureSpeech(page, place, index, spec.screenshots ?? 0);
  // The stop opened the meeting: off it, the page does not refetch its
  // transcript after every split.
  await page.reload();
  await page.waitForFunction(() => window.__vorma !== undefined, null, { timeout: 15_000 });
  await listenForSeeding(page, ["engine:event", "audio:processed"]);
  const recordedAt = Date.now();
  await invokeIn(page, "db_update_meeting_title", { id: meetingId, title });

  // Every line but the longest recorded one goes, so the meeting holds exactly `lines`.
  const recorded = await invokeIn(page, "db_fetch_segments", { meetingId });
  const voiced = recorded.filter((s) => String(s.text ?? "").trim() !== "");
  if (voiced.length === 0) throw new Error("the seeded recording stored no line with text");
  const root = voiced.reduce((a, b) => (b.endTime - b.startTime > a.endTime - a.startTime ? b : a));
  await Promise.all(
    recorded
      .filter((s) => s.id !== root.id)
      .map((s) => invokeIn(page, "db_delete_segment", { segmentId: s.id })),
  );
  const lineTexts = Array.from({ length: lines }, (_, i) => lineText(i));
  const lineIds = await growTranscript(page, root, lineTexts);
  const grownAt = Date.now();

  const annotate = (spec.important ?? []).map((i) =>
    invokeIn(page, "db_update_segment_annotations", {
      segmentId: lineIds[i],
      important: true,
      redacted: false,
    }),
  );
  await Promise.all(annotate);
  const segments = await invokeIn(page, "db_fetch_segments", { meetingId });
  const startOf = new Map(segments.map((s) => [s.id, s.startTime]));
  const now = Date.now() / 1000;
  const noteIds = [];
  for (const [n, note] of (spec.notes ?? []).entries()) {
    const id = randomUUID();
    const segmentId = note.line === undefined ? null : lineIds[note.line];
    await invokeIn(page, "db_insert_note", {
      note: {
        id,
        meetingId,
        segmentId,
        text: note.text,
        startTime: segmentId ? startOf.get(segmentId) : (note.startTime ?? null),
        createdAt: now + n,
        updatedAt: now + n,
        author: null,
      },
    });
    noteIds.push(id);
  }
  if (spec.meetingNotes !== undefined)
    await invokeIn(page, "db_update_meeting_notes", { id: meetingId, notes: spec.meetingNotes });
  const actionPointIds = [];
  for (const point of spec.actionPoints ?? []) {
    const stored = await invokeIn(page, "db_create_action_point", {
      meetingId,
      description: point.description,
      assigneeSpeakerId: null,
    });
    actionPointIds.push(stored.id);
    if (point.done)
      await invokeIn(page, "db_update_action_point", {
        id: stored.id,
        description: null,
        status: "done",
        assigneeSpeakerId: null,
        clearAssignee: false,
      });
  }
  const tagIds = [];
  for (const tagName of spec.tags ?? []) {
    const tag = await invokeIn(page, "db_create_tag", { name: tagName });
    await invokeIn(page, "db_add_meeting_tag", { meetingId, tagId: tag.id });
    tagIds.push(tag.id);
  }
  const chrome = await invokeIn(page, "db_get_meeting_chrome", { meetingId });
  const screenshotIds = (chrome.screenshots ?? []).map((s) => s.id);
  return {
    id: meetingId,
    title,
    lineIds,
    lineTexts,
    noteIds,
    screenshotIds,
    actionPointIds,
    tagIds,
    // How long the seeding took, for the suites' time budget.
    tookMs: { record: recordedAt - began, grow: grownAt - recordedAt, rest: Date.now() - grownAt },
  };
}

/**
 * Records one meeting of fixture speech into the test microphone, pasting
 * `screenshots` images while it records, and answers its id once its audio
 * is processed.
 */
async function recordFixtureSpeech(page, place, index, screenshots) {
  const from = await page.evaluate(() => window.__seedHeard.length);
  await invokeIn(page, "engine_start_session", {});
  const started = await heardWhile(
    page,
    "the seeded recording's start",
    { from, event: "engine:event", types: ["sessionStarted", "error"] },
    60_000,
  );
  if (started.payload.type !== "sessionStarted")
    throw new Error(`the seeded recording did not start: ${started.payload.message}`);
  const meetingId = started.payload.meetingId;
  const sink = process.env.VORMA_TEST_MIC_FEED_SINK;
  await playVoices(sink, path.join(place.home, `seed-${index}.raw`), [SEED_TONE]);
  await waitFor(
    "the seeded recording's line",
    async () =>
      (await invokeIn(page, "db_fetch_segments", { meetingId })).some(
        (s) => String(s.text ?? "").trim() !== "",
      ),
    45_000,
  );
  for (let n = 0; n < screenshots; n++) {
    const bytes = [...pngBytes(64, 36, [40 * n, 120, 200])];
    await invokeIn(page, "screenshot_persist_from_bytes", { meetingId, bytes });
  }
  await invokeIn(page, "engine_stop_session");
  await heardWhile(
    page,
    "the seeded recording's processed audio",
    { from, event: "audio:processed", payload: meetingId },
    60_000,
  );
  return meetingId;
}

/**
 * Turns the line `root` into one line per text of `texts`, evenly timed over
 * its span, and answers their ids in order (the first keeps root's). One text
 * edit gives it every word with its timing; then each round splits every
 * stretch of more than one line at its middle, so 5,000 lines take 13 rounds.
 */
async function growTranscript(page, root, texts) {
  const slot = (root.endTime - root.startTime) / texts.length;
  const timings = texts.flatMap((text, i) => {
    const words = text.split(/\s+/).filter(Boolean);
    const step = slot / words.length;
    return words.map((word, k) => ({
      word,
      startTime: root.startTime + i * slot + k * step,
      endTime: root.startTime + i * slot + (k + 1) * step,
    }));
  });
  await invokeIn(page, "db_update_segment_text", {
    segmentId: root.id,
    text: texts.join(" "),
    wordTimings: JSON.stringify(timings),
  });
  const ids = new Array(texts.length);
  ids[0] = root.id;
  let stretches = [[0, texts.length]];
  while (stretches.some(([a, b]) => b - a > 1)) {
    const next = [];
    const splits = [];
    for (const [a, b] of stretches) {
      if (b - a <= 1) continue;
      const mid = Math.floor((a + b) / 2);
      ids[mid] = randomUUID();
      const textBefore = texts.slice(a, mid).join(" ");
      splits.push({
        segmentId: ids[a],
        newId: ids[mid],
        textBefore,
        textAfter: texts.slice(mid, b).join(" "),
        splitOffset: textBefore.length,
      });
      next.push([a, mid], [mid, b]);
    }
    for (let at = 0; at < splits.length; at += SPLIT_BATCH)
      await page.evaluate(
        (batch) => Promise.all(batch.map((args) => window.__vorma.invoke("db_split_segment", args))),
        splits.slice(at, at + SPLIT_BATCH),
      );
    stretches = next;
  }
  return ids;
}
