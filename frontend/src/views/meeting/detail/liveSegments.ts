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
import { derivedFrom, sharedPrefix } from '../../../stores/listLineage';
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

/** Whether `a` and `b`, which share their first `from` lines, draw the same layout. */
function sameLayout(a: readonly LiveSegment[], b: readonly LiveSegment[], from: number): boolean {
  for (let i = from; i < a.length; i++) if (a[i] !== b[i] && !sameLayoutLine(a[i]!, b[i]!)) return false;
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

/**
 * A selector of the lines that returns its previous list while every line
 * draws the same. It hears every list the store holds, so it knows, from one
 * list to the next, how many leading lines still are those of the list it
 * returned: a token on the last line neither compares the lines before it nor
 * leaves the lists made from this one to compare them at the next arrival.
 */
export function createLayoutLinesSelector(): Selector<LiveSegment[]> {
  let previous: LiveSegment[] = [];
  // The list heard last, and how many leading lines it shares with `previous`.
  let last: readonly LiveSegment[] = previous;
  let shared = 0;
  return onNewLists((segments) => {
    shared = Math.min(shared, sharedPrefix(last, segments));
    last = segments;
    if (segments === previous) return previous;
    if (segments.length === previous.length && sameLayout(segments, previous, shared)) return previous;
    derivedFrom(segments, previous, shared);
    previous = segments;
    shared = segments.length;
    return segments;
  });
}

/**
 * Where the pending lines of each list handed to it are, in order. Live
 * changes touch the end of the list: the places before the first changed line
 * (by identity) are taken from the last list, so only the lines after it are
 * read.
 */
function createPendingPlaces(): (segments: readonly LiveSegment[]) => readonly number[] {
  let lastSegments: readonly LiveSegment[] = [];
  let pendingAt: number[] = [];
  return (segments) => {
    const shared = sharedPrefix(lastSegments, segments);
    let kept = 0;
    while (kept < pendingAt.length && pendingAt[kept]! < shared) kept++;
    pendingAt = pendingAt.slice(0, kept);
    for (let i = shared; i < segments.length; i++) if (segments[i]!.state !== 'committed') pendingAt.push(i);
    lastSegments = segments;
    return pendingAt;
  };
}

/** A selector of pending lines' text, end and timings by id, reused while none changed. */
export function createPendingTextSelector(): Selector<ReadonlyMap<Id, LiveText>> {
  let previous = new Map<Id, LiveText>();
  const placesOf = createPendingPlaces();
  return onNewLists((segments) => {
    const pendingAt = placesOf(segments);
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
  const placesOf = createPendingPlaces();
  return onNewLists((segments) => {
    const now = new Set<Id>();
    for (const i of placesOf(segments)) {
      const s = segments[i]!;
      if (s.speakerId) now.add(s.speakerId);
    }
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
