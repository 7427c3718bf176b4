// The engine store's live lines as the meeting view reads them. Partial
// results change the store on every word, so the selectors hand back the
// previous list unless a line changed in a way that matters for layout; the
// growing text of pending lines is read apart, per line, from a map that is
// itself reused while none of them changed.
//
//   const lines = useEngineLayoutLines();          // stable while only pending text grows
//   const liveTextOf = useLiveTextOf();           // liveTextOf(id)?.text
import { useCallback, useRef } from 'react';
import { useEngineStore, type EngineState, type LiveSegment } from '../../../stores/engineStore';
import { sharedPrefix } from '../transcript/incremental';
import type { Id } from '../types';

export interface LiveText {
  text: string;
  endTime: number;
  wordTimings: string | null;
}

const LAYOUT_FIELDS = [
  'id',
  'state',
  'source',
  'startTime',
  'speakerId',
  'speakerLabel',
  'speakerColor',
  'assignmentKind',
  'manualAssignment',
  'important',
  'redacted',
  'confidence',
  'runnerUp',
] as const satisfies readonly (keyof LiveSegment)[];

/** Two lines draw the same layout: committed lines compare their text too. */
export function sameLayoutLine(a: LiveSegment, b: LiveSegment): boolean {
  if (a === b) return true;
  for (const field of LAYOUT_FIELDS) if (a[field] !== b[field]) return false;
  if ((a.text === '') !== (b.text === '')) return false;
  if (a.state === 'committed')
    return a.text === b.text && a.wordTimings === b.wordTimings && a.endTime === b.endTime;
  return true;
}

function sameLayout(a: readonly LiveSegment[], b: readonly LiveSegment[]): boolean {
  // Runs on every change of the store: most lines are the same objects, and are passed over without a call.
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !sameLayoutLine(a[i]!, b[i]!)) return false;
  return true;
}

type Selector<T> = (state: Pick<EngineState, 'segments'>) => T;

/**
 * A selector from `select`, answering a list it was handed last time without
 * walking it again: the store calls it on every change of any of its fields,
 * and React calls it again while it draws.
 */
function onNewLists<T>(select: (segments: LiveSegment[]) => T): Selector<T> {
  let last: LiveSegment[] | null = null;
  let result: T;
  return ({ segments }) => {
    if (segments !== last) {
      result = select(segments);
      last = segments;
    }
    return result;
  };
}

/** A selector of the lines that returns its previous list while every line draws the same. */
export function createLayoutLinesSelector(): Selector<LiveSegment[]> {
  let previous: LiveSegment[] = [];
  return onNewLists((segments) => {
    if (segments === previous) return previous;
    if (segments.length === previous.length && sameLayout(segments, previous)) return previous;
    previous = segments;
    return segments;
  });
}

/**
 * A selector of pending lines' text, end and timings by id, reused while none
 * changed. Live changes touch the end of the list: the pending lines before
 * the first changed one (by identity) are taken from the last walk, so only
 * the lines after it are read.
 */
export function createPendingTextSelector(): Selector<ReadonlyMap<Id, LiveText>> {
  let previous = new Map<Id, LiveText>();
  let lastSegments: readonly LiveSegment[] = [];
  // Where the pending lines of `lastSegments` are, in order.
  let pendingAt: number[] = [];
  return onNewLists((segments) => {
    const shared = sharedPrefix(lastSegments, segments);
    let kept = 0;
    while (kept < pendingAt.length && pendingAt[kept]! < shared) kept++;
    pendingAt = pendingAt.slice(0, kept);
    for (let i = shared; i < segments.length; i++) if (segments[i]!.state !== 'committed') pendingAt.push(i);
    lastSegments = segments;
    let changed = false;
    for (const i of pendingAt) {
      const s = segments[i]!;
      const old = previous.get(s.id);
      if (!old || old.text !== s.text || old.endTime !== s.endTime || old.wordTimings !== s.wordTimings) {
        changed = true;
        break;
      }
    }
    if (!changed && pendingAt.length === previous.size) return previous;
    const next = new Map<Id, LiveText>();
    for (const i of pendingAt) {
      const s = segments[i]!;
      next.set(s.id, { text: s.text, endTime: s.endTime, wordTimings: s.wordTimings });
    }
    previous = next;
    return next;
  });
}

/** A selector of the speakers with pending speech, reused while its members stay the same. */
export function createPendingSpeakersSelector(): Selector<ReadonlySet<Id>> {
  let previous = new Set<Id>();
  return onNewLists((segments) => {
    const now = new Set<Id>();
    for (const s of segments) if (s.state !== 'committed' && s.speakerId) now.add(s.speakerId);
    if (now.size === previous.size && [...now].every((id) => previous.has(id))) return previous;
    previous = now;
    return now;
  });
}

function useMemoSelector<T>(create: () => Selector<T>): T {
  const selector = useRef<Selector<T> | null>(null);
  selector.current ??= create();
  return useEngineStore(selector.current);
}

export const useEngineLayoutLines = () => useMemoSelector(createLayoutLinesSelector);
export const usePendingText = () => useMemoSelector(createPendingTextSelector);
export const usePendingSpeakers = () => useMemoSelector(createPendingSpeakersSelector);

/** The live text of a pending line by id (undefined for committed or unknown lines). */
export function useLiveTextOf(): (segmentId: Id) => LiveText | undefined {
  const map = usePendingText();
  return useCallback((segmentId: Id) => map.get(segmentId), [map]);
}
