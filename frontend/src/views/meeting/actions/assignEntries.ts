// The people the assign palette offers for a query: participants of the
// meeting first, then everyone else, each in the speaker list's order.
import type { Id, RosterSpeaker } from '../types';

export type AssignEntry =
  | { kind: 'person'; key: string; speaker: RosterSpeaker; group: 'here' | 'other' }
  | { kind: 'unassign'; key: '__unassign__' };

export interface AssignList {
  entries: AssignEntry[];
  /** Group labels show only when both groups have people. */
  showGroups: boolean;
  /** The number of people that match. */
  matches: number;
}

export function assignEntries(
  speakers: readonly RosterSpeaker[],
  participantIds: ReadonlySet<Id>,
  query: string,
  hasAssignee: boolean,
): AssignList {
  const q = query.trim().toLowerCase();
  const matching = speakers.filter((s) => (q === '' ? true : (s.label ?? '').toLowerCase().includes(q)));
  const here = matching.filter((s) => participantIds.has(s.id));
  const other = matching.filter((s) => !participantIds.has(s.id));
  const entries: AssignEntry[] = [
    ...here.map((speaker) => ({ kind: 'person' as const, key: speaker.id, speaker, group: 'here' as const })),
    ...other.map((speaker) => ({ kind: 'person' as const, key: speaker.id, speaker, group: 'other' as const })),
  ];
  if (hasAssignee && q === '') entries.push({ kind: 'unassign', key: '__unassign__' });
  return { entries, showGroups: here.length > 0 && other.length > 0, matches: matching.length };
}
