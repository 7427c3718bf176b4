// The speaker filter of a finished meeting: which keys it offers, which lines
// it keeps, and the selection cleaned of speakers no longer in the meeting.
import type { RosterSpeaker, TranscriptLine } from '../../types';

export const UNASSIGNED = '__unassigned__';

export interface FilterOption {
  key: string;
  label: string;
  speaker: RosterSpeaker | null;
}

export function filterOptions(lines: readonly TranscriptLine[], roster: readonly RosterSpeaker[]): FilterOption[] {
  const options: FilterOption[] = [];
  if (lines.some((l) => !l.speakerId)) options.push({ key: UNASSIGNED, label: 'Unassigned', speaker: null });
  for (const s of roster) options.push({ key: s.id, label: s.label?.trim() || 'Unnamed voice', speaker: s });
  return options;
}

/** The selection without keys that the meeting no longer offers; the same set when nothing was dropped. */
export function pruneSelection(selection: ReadonlySet<string>, options: readonly FilterOption[]): ReadonlySet<string> {
  const offered = new Set(options.map((o) => o.key));
  const kept = [...selection].filter((k) => offered.has(k));
  return kept.length === selection.size ? selection : new Set(kept);
}

export function lineMatchesFilter(line: TranscriptLine, selection: ReadonlySet<string>): boolean {
  if (selection.size === 0) return true;
  return line.speakerId ? selection.has(line.speakerId) : selection.has(UNASSIGNED);
}

export function filterLines(lines: TranscriptLine[], selection: ReadonlySet<string>): TranscriptLine[] {
  return selection.size === 0 ? lines : lines.filter((l) => lineMatchesFilter(l, selection));
}
