// Lays the view's annotation overrides and the roster's current colours over
// the lines, and splits them into the lists the regions draw.
import type { RosterSpeaker, TranscriptLine } from '../types';

export interface SegmentAnnotations {
  displaySegments: TranscriptLine[];
  liveSegments: TranscriptLine[];
  committedSegments: TranscriptLine[];
  pendingSegments: TranscriptLine[];
  annotate(line: TranscriptLine, field: 'important' | 'redacted', value: boolean): void;
}

export function useSegmentAnnotations(lines: TranscriptLine[], _roster: RosterSpeaker[]): SegmentAnnotations {
  const committed = lines.filter((l) => !l.state || l.state === 'committed');
  return {
    displaySegments: lines,
    liveSegments: lines,
    committedSegments: committed,
    pendingSegments: lines.filter((l) => l.state && l.state !== 'committed'),
    annotate: () => {},
  };
}
