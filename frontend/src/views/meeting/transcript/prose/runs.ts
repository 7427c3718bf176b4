// A run: a stretch of one line drawn as one span of prose, and how the runs
// of a paragraph are rearranged when their lines overlap in time.
import type { Id, TranscriptLine } from '../../types';
import type { LiveText } from '../layout';
import { takeTurns } from './turns';
import { runWords, sliceTimings, type Word } from './words';

export interface Run {
  runKey: string;
  segmentId: Id;
  speakerId: Id | null;
  speakerLabel: string | null;
  speakerColor: unknown;
  startTime: number;
  endTime: number;
  text: string;
  segmentText: string;
  textOffset: number;
  /** A live run cut into time windows: the window's bounds (null when open on that side). */
  sliceFrom: number | null;
  sliceTo: number | null;
  /** A later window of a live run. */
  continuation: boolean;
  wordTimings: string | null;
  live: boolean;
  open: boolean;
  important: boolean;
  assignmentKind: string | null;
  source: string;
}

const isLive = (l: TranscriptLine) => l.state === 'partial' || l.state === 'pending';

export function lineRun(line: TranscriptLine, live?: LiveText): Run {
  const text = (isLive(line) && live ? live.text : line.text) ?? '';
  return {
    runKey: line.id,
    segmentId: line.id,
    speakerId: line.speakerId ?? null,
    speakerLabel: (line as { speakerLabel?: string | null }).speakerLabel ?? null,
    speakerColor: line.speakerColor ?? null,
    startTime: line.startTime,
    endTime: isLive(line) && live ? live.endTime : line.endTime,
    text,
    segmentText: text,
    textOffset: 0,
    sliceFrom: null,
    sliceTo: null,
    continuation: false,
    wordTimings: isLive(line) && live ? live.wordTimings : (line.wordTimings ?? null),
    live: isLive(line),
    open: line.state === 'partial',
    important: !!line.important,
    assignmentKind: line.assignmentKind ?? null,
    source: line.source,
  };
}

export const wordsOf = (run: Run): Word[] => runWords(run.text, run.wordTimings, run.startTime, run.endTime);

/** The words a run draws: a live window only those whose time falls inside it. */
export function drawnWords(run: Run): Word[] {
  const words = wordsOf(run);
  if (run.sliceFrom === null && run.sliceTo === null) return words;
  return words.filter((w) => (run.sliceFrom === null || w.time >= run.sliceFrom) && (run.sliceTo === null || w.time < run.sliceTo));
}

function span(run: Run, words: Word[]) {
  const first = words[0]?.time ?? run.startTime;
  const last = words[words.length - 1]?.time ?? run.endTime;
  return { start: Math.min(run.startTime, first), end: Math.max(run.endTime, last) };
}

/** Runs in order, grouped while they overlap (an open run holds its group open). */
export function overlapGroups(runs: Run[], words: Map<Run, Word[]>): Run[][] {
  const groups: Run[][] = [];
  let latestEnd = -Infinity;
  let holdsOpen = false;
  for (const run of runs) {
    const s = span(run, words.get(run)!);
    const current = groups[groups.length - 1];
    if (current && (holdsOpen || s.start < latestEnd)) current.push(run);
    else {
      groups.push([run]);
      latestEnd = -Infinity;
      holdsOpen = false;
    }
    latestEnd = Math.max(latestEnd, s.end);
    holdsOpen ||= run.open;
  }
  return groups;
}

interface Placed {
  run: Run;
  position: number;
  order: number;
}

function pieceSlice(run: Run, words: Word[], from: number, to: number): Placed {
  const first = words[from]!;
  const lastWord = words[to - 1]!;
  const next = words[to];
  return {
    run: {
      ...run,
      text: run.text.slice(first.start, lastWord.end),
      textOffset: run.textOffset + first.start,
      startTime: from === 0 ? run.startTime : first.time,
      endTime: next ? Math.min(run.endTime, next.time) : run.endTime,
      wordTimings: sliceTimings(run.wordTimings, words.length, from, to),
    },
    position: first.time,
    order: 0,
  };
}

/** Interleaves one group of overlapping runs into turns. */
export function interleave(group: Run[], words: Map<Run, Word[]>): Run[] {
  const committed = group.filter((r) => !r.live && words.get(r)!.length > 0);
  const pieces = takeTurns(committed.map((r) => words.get(r)!.map((w) => w.time))).map((p) =>
    pieceSlice(committed[p.utterance]!, words.get(committed[p.utterance]!)!, p.from, p.to),
  );
  const others: Placed[] = [];
  const liveStarts = group.filter((r) => r.live).map((r) => ({ run: r, start: r.startTime }));
  group.forEach((run, order) => {
    if (committed.includes(run)) return;
    if (!run.live) {
      others.push({ run, position: run.startTime, order });
      return;
    }
    const cuts = [...new Set([...pieces.map((p) => p.position), ...liveStarts.filter((l) => l.run !== run).map((l) => l.start)])]
      .filter((t) => t > run.startTime)
      .sort((a, b) => a - b);
    const bounds = [null, ...cuts, null];
    for (let i = 0; i + 1 < bounds.length; i++) {
      others.push({
        run: { ...run, sliceFrom: i === 0 ? null : bounds[i]!, sliceTo: bounds[i + 1] ?? null, continuation: i > 0 },
        position: i === 0 ? run.startTime : bounds[i]!,
        order,
      });
    }
  });
  others.sort((a, b) => a.position - b.position || Number(a.run.continuation) - Number(b.run.continuation) || a.order - b.order);
  const out: Run[] = [];
  let k = 0;
  for (const piece of pieces) {
    while (k < others.length && others[k]!.position < piece.position) out.push(others[k++]!.run);
    out.push(piece.run);
  }
  while (k < others.length) out.push(others[k++]!.run);
  return out;
}

/** A paragraph's runs in reading order, each with its unique key. */
export function rearrange(runs: Run[]): Run[] {
  let out = runs;
  if (runs.length >= 2) {
    const words = new Map(runs.map((r) => [r, wordsOf(r)] as const));
    out = overlapGroups(runs, words).flatMap((g) => (g.length === 1 ? g : interleave(g, words)));
  }
  const seen = new Map<Id, number>();
  return out.map((run) => {
    const n = seen.get(run.segmentId) ?? 0;
    seen.set(run.segmentId, n + 1);
    return { ...run, runKey: n === 0 ? run.segmentId : `${run.segmentId}_${n}` };
  });
}
