// Speaker changes that arrive by event while the stored lines are shown: laid
// over the lines until a refetch makes the list itself true again.
import { useEffect, useMemo, useState } from 'react';
import type { Id, RosterSpeaker, StoredSegment } from '../../types';
import { useOptionalBridge } from './useBridge';

export type SpeakerOverlay = ReadonlyMap<Id, { speakerId: Id | null; speakerLabel: string | null }>;

type Entry = { segmentId: Id; speakerId: Id | null; speakerLabel: string | null };

/** The overlay with event entries added, for lines of the list only. */
export function withEntries(overlay: SpeakerOverlay, entries: readonly Entry[], known: ReadonlySet<Id>): SpeakerOverlay {
  const next = new Map(overlay);
  for (const e of entries) if (known.has(e.segmentId)) next.set(e.segmentId, { speakerId: e.speakerId, speakerLabel: e.speakerLabel });
  return next;
}

/** The stored lines with the overlay's speakers (the event's label kept as a fallback). */
export function applyOverlay(lines: readonly StoredSegment[], overlay: SpeakerOverlay): StoredSegment[] {
  if (overlay.size === 0) return lines as StoredSegment[];
  return lines.map((line) => {
    const entry = overlay.get(line.id);
    if (!entry) return line;
    return { ...line, speakerId: entry.speakerId, speakerLabel: entry.speakerId ? entry.speakerLabel : null };
  });
}

/**
 * Each line's label looked up in the roster by its speaker, falling back to the
 * label it carries; a line without a speaker has none. Unchanged lines stay the
 * same objects. Applied after editing, so a roster change never reseeds (and so
 * never undoes) the pane's local edits.
 */
export function labelLines<T extends { speakerId: Id | null; speakerLabel?: string | null }>(lines: readonly T[], roster: readonly RosterSpeaker[]): T[] {
  const labels = new Map(roster.map((s) => [s.id, s.label]));
  return lines.map((line) => {
    const label = line.speakerId ? (labels.get(line.speakerId) ?? line.speakerLabel ?? null) : null;
    return label === (line.speakerLabel ?? null) ? line : { ...line, speakerLabel: label };
  });
}

const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const entryOf = (v: unknown): Entry | null => {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  const segmentId = str(r.segmentId);
  return segmentId ? { segmentId, speakerId: str(r.speakerId), speakerLabel: str(r.speakerLabel) } : null;
};

export function useSpeakerOverlay(lines: StoredSegment[]): StoredSegment[] {
  const bridge = useOptionalBridge();
  const [overlay, setOverlay] = useState<SpeakerOverlay>(() => new Map());
  const known = useMemo(() => new Set(lines.map((l) => l.id)), [lines]);
  useEffect(() => setOverlay(new Map()), [lines]);
  useEffect(() => {
    if (!bridge) return;
    const add = (entries: Entry[]) => setOverlay((o) => withEntries(o, entries, known));
    const db = bridge.database;
    const off = [
      db.onSpeakerAssigned((p) => {
        const e = entryOf(p);
        if (e) add([e]);
      }),
      db.onSpeakerBatchAssigned((p) => {
        const r = (p ?? {}) as { assignments?: unknown[]; unassignments?: unknown[] };
        const assigned = (r.assignments ?? []).map(entryOf).filter((e): e is Entry => e !== null);
        const unassigned = (r.unassignments ?? [])
          .filter((id): id is string => typeof id === 'string')
          .map((segmentId) => ({ segmentId, speakerId: null, speakerLabel: null }));
        add([...assigned, ...unassigned]);
      }),
      db.onSpeakerUnassigned((p) => {
        const segmentId = str((p as { segmentId?: unknown } | null)?.segmentId);
        if (segmentId) add([{ segmentId, speakerId: null, speakerLabel: null }]);
      }),
    ];
    return () => off.forEach((stop) => stop());
  }, [bridge, known]);
  return useMemo(() => applyOverlay(lines, overlay), [lines, overlay]);
}
