// Lays the view's annotation overrides and the roster's current colours over
// the lines, and splits them into the lists the regions draw: what is shown,
// what is live without muted speech, what is committed and what still pends.
import { useCallback, useMemo, useRef, useState } from 'react';
import { useAudioLevels, type MuteState } from '../../../components/health/levels';
import type { Id, RosterSpeaker, TranscriptLine } from '../types';
import { logFailure, useOptionalBridge } from './pane/useBridge';
import { createIncrementalFilter, createIncrementalMap } from './incremental';

export interface SegmentAnnotations {
  displaySegments: TranscriptLine[];
  liveSegments: TranscriptLine[];
  committedSegments: TranscriptLine[];
  pendingSegments: TranscriptLine[];
  annotate(line: TranscriptLine, field: 'important' | 'redacted', value: boolean): void;
}

export type AnnotationOverrides = ReadonlyMap<Id, { important?: boolean; redacted?: boolean }>;

export const isCommitted = (line: TranscriptLine) => !line.state || line.state === 'committed';

type Colours = ReadonlyMap<Id, string | number | null | undefined>;

const rosterColours = (roster: readonly RosterSpeaker[]): Colours => new Map(roster.map((s) => [s.id, s.color]));

/** One line with its override and its speaker's current colour; the same object when neither changes it. */
function displayLine(line: TranscriptLine, overrides: AnnotationOverrides, colours: Colours): TranscriptLine {
  const o = overrides.get(line.id);
  const colour = line.speakerId ? colours.get(line.speakerId) : undefined;
  const recolour = colour !== undefined && colour !== null && colour !== line.speakerColor;
  const flags =
    o && ((o.important !== undefined && o.important !== line.important) || (o.redacted !== undefined && o.redacted !== line.redacted));
  if (!recolour && !flags) return line;
  return { ...line, ...(flags ? o : null), ...(recolour ? { speakerColor: colour } : null) } as TranscriptLine;
}

/** The lines with overrides and current roster colours; unchanged lines stay the same objects. */
export function displayLines(lines: readonly TranscriptLine[], overrides: AnnotationOverrides, roster: readonly RosterSpeaker[]): TranscriptLine[] {
  const colours = rosterColours(roster);
  return lines.map((line) => displayLine(line, overrides, colours));
}

const unmuted = (line: TranscriptLine, mute: MuteState) =>
  isCommitted(line) || !(line.source === 'microphone' ? mute.micMuted : mute.systemMuted);

/** Display lines without the pending speech of a source muted right now. */
export function unmutedLines(lines: readonly TranscriptLine[], mute: MuteState): TranscriptLine[] {
  return lines.filter((l) => unmuted(l, mute));
}

const isPending = (line: TranscriptLine) => !isCommitted(line);

export function useSegmentAnnotations(lines: TranscriptLine[], roster: RosterSpeaker[]): SegmentAnnotations {
  const bridge = useOptionalBridge();
  const mute = useAudioLevels((s) => s.muteState);
  const [overrides, setOverrides] = useState<AnnotationOverrides>(() => new Map());
  const overridesRef = useRef(overrides);
  overridesRef.current = overrides;

  // A live meeting's lines change at their end: each list keeps what it
  // worked out for the lines before the first changed one. The committed
  // list stays the same array while only pending lines change, so find, the
  // menu and the speaker views work over it and need not start again.
  const [derived] = useState(() => ({
    display: createIncrementalMap<TranscriptLine, TranscriptLine>(),
    live: createIncrementalFilter<TranscriptLine>(),
    committed: createIncrementalFilter<TranscriptLine>(),
    pending: createIncrementalFilter<TranscriptLine>(),
  }));
  const colours = useMemo(() => rosterColours(roster), [roster]);
  const displaySegments = useMemo(
    () => derived.display(lines, [overrides, colours], (line) => displayLine(line, overrides, colours)),
    [derived, lines, overrides, colours],
  );
  const liveSegments = useMemo(() => derived.live(displaySegments, [mute], (line) => unmuted(line, mute)), [derived, displaySegments, mute]);
  const committedSegments = useMemo(() => derived.committed(displaySegments, [], isCommitted), [derived, displaySegments]);
  const pendingSegments = useMemo(() => derived.pending(liveSegments, [], isPending), [derived, liveSegments]);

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
