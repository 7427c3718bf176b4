// Lays the view's annotation overrides and the roster's current colours over
// the lines, and splits them into the lists the regions draw: what is shown,
// what is live without muted speech, what is committed and what still pends.
import { useCallback, useMemo, useRef, useState } from 'react';
import { useAudioLevels, type MuteState } from '../../../components/health/levels';
import type { Id, RosterSpeaker, TranscriptLine } from '../types';
import { logFailure, useOptionalBridge } from './pane/useBridge';
import { sameLinesOr } from './timeline';

export interface SegmentAnnotations {
  displaySegments: TranscriptLine[];
  liveSegments: TranscriptLine[];
  committedSegments: TranscriptLine[];
  pendingSegments: TranscriptLine[];
  annotate(line: TranscriptLine, field: 'important' | 'redacted', value: boolean): void;
}

export type AnnotationOverrides = ReadonlyMap<Id, { important?: boolean; redacted?: boolean }>;

export const isCommitted = (line: TranscriptLine) => !line.state || line.state === 'committed';

/** The lines with overrides and current roster colours; unchanged lines stay the same objects. */
export function displayLines(lines: readonly TranscriptLine[], overrides: AnnotationOverrides, roster: readonly RosterSpeaker[]): TranscriptLine[] {
  const colours = new Map(roster.map((s) => [s.id, s.color]));
  return lines.map((line) => {
    const o = overrides.get(line.id);
    const colour = line.speakerId ? colours.get(line.speakerId) : undefined;
    const recolour = colour !== undefined && colour !== null && colour !== line.speakerColor;
    const flags =
      o && ((o.important !== undefined && o.important !== line.important) || (o.redacted !== undefined && o.redacted !== line.redacted));
    if (!recolour && !flags) return line;
    return { ...line, ...(flags ? o : null), ...(recolour ? { speakerColor: colour } : null) } as TranscriptLine;
  });
}

/** Display lines without the pending speech of a source muted right now. */
export function unmutedLines(lines: readonly TranscriptLine[], mute: MuteState): TranscriptLine[] {
  return lines.filter((l) => isCommitted(l) || !(l.source === 'microphone' ? mute.micMuted : mute.systemMuted));
}

export function useSegmentAnnotations(lines: TranscriptLine[], roster: RosterSpeaker[]): SegmentAnnotations {
  const bridge = useOptionalBridge();
  const mute = useAudioLevels((s) => s.muteState);
  const [overrides, setOverrides] = useState<AnnotationOverrides>(() => new Map());
  const overridesRef = useRef(overrides);
  overridesRef.current = overrides;

  const displaySegments = useMemo(() => displayLines(lines, overrides, roster), [lines, overrides, roster]);
  const liveSegments = useMemo(() => unmutedLines(displaySegments, mute), [displaySegments, mute]);
  // The same list while only pending lines change: find, the menu and the
  // speaker views work over the committed lines and need not start again.
  const keptCommitted = useRef<TranscriptLine[]>([]);
  const committedSegments = useMemo(() => {
    const committed = sameLinesOr(keptCommitted.current, displaySegments.filter(isCommitted));
    keptCommitted.current = committed;
    return committed;
  }, [displaySegments]);
  const pendingSegments = useMemo(() => liveSegments.filter((l) => !isCommitted(l)), [liveSegments]);

  const annotate = useCallback(
    (line: TranscriptLine, field: 'important' | 'redacted', value: boolean) => {
      const own = overridesRef.current.get(line.id);
      const other = field === 'important' ? 'redacted' : 'important';
      const flags = { [other]: own?.[other] ?? line[other] ?? false, [field]: value } as { important: boolean; redacted: boolean };
      const next = new Map(overridesRef.current);
      next.set(line.id, flags);
      overridesRef.current = next;
      setOverrides(next);
      bridge?.database
        .updateSegmentAnnotations(line.id, flags.important, flags.redacted)
        .catch(logFailure('useSegmentAnnotations', 'db_update_segment_annotations'));
    },
    [bridge],
  );

  return { displaySegments, liveSegments, committedSegments, pendingSegments, annotate };
}
