// What the speaker list shows for a given state: which entries, in which
// order, and the words around them. Pure, so it runs per change over
// thousands of people.
//   visiblePeople(entries, { sort: 'name', groupId: null, showSilent: false, searching: false })
import { shortDuration, relativeTime } from '../../format/durations';
import type { SpeakerEntry } from './types';

export type SortKey = 'active' | 'name' | 'recent' | 'speaking';

export const SORT_OPTIONS: readonly { key: SortKey; label: string }[] = [
  { key: 'active', label: 'Most active' },
  { key: 'name', label: 'Alphabetical' },
  { key: 'recent', label: 'Recently seen' },
  { key: 'speaking', label: 'Most speaking time' },
];

export interface ListState {
  sort: SortKey;
  groupId: string | null;
  showSilent: boolean;
  /** Whether a search text is active. */
  searching: boolean;
}

export const isSilent = (e: SpeakerEntry) => !e.isUser && e.totalSpeakingDurationMs === 0;

const byBaseLetters = new Intl.Collator(undefined, { sensitivity: 'base' });

function compareNames(a: SpeakerEntry, b: SpeakerEntry): number {
  if (a.label === null || b.label === null) return a.label === b.label ? 0 : a.label === null ? 1 : -1;
  return byBaseLetters.compare(a.label, b.label);
}

const COMPARE: Record<SortKey, ((a: SpeakerEntry, b: SpeakerEntry) => number) | null> = {
  active: null,
  name: compareNames,
  recent: (a, b) => (b.lastSeen ?? 0) - (a.lastSeen ?? 0),
  speaking: (a, b) => b.totalSpeakingDurationMs - a.totalSpeakingDurationMs,
};

/** The entries in the group, without hidden silent people. */
export function filteredPeople(entries: readonly SpeakerEntry[], state: Omit<ListState, 'sort'>): SpeakerEntry[] {
  const showSilent = state.showSilent || state.searching;
  return entries.filter(
    (e) => inGroup(e, state.groupId) && (showSilent || !isSilent(e)),
  );
}

export function visiblePeople(entries: readonly SpeakerEntry[], state: ListState): SpeakerEntry[] {
  const rows = filteredPeople(entries, state);
  const compare = COMPARE[state.sort];
  if (compare) rows.sort(compare);
  if (!state.searching) {
    const user = rows.findIndex((e) => e.isUser);
    if (user > 0) rows.unshift(...rows.splice(user, 1));
  }
  return rows;
}

const inGroup = (e: SpeakerEntry, groupId: string | null) => groupId === null || e.groups.some((g) => g.id === groupId);

/** The silent people the flag hides, counted in the group filter. */
export function silentCount(entries: readonly SpeakerEntry[], groupId: string | null): number {
  return entries.filter((e) => isSilent(e) && inGroup(e, groupId)).length;
}

/** Whether there are people in the group but every one of them is a hidden silent person. */
export function everyoneHiddenSilent(entries: readonly SpeakerEntry[], groupId: string | null, showSilent: boolean): boolean {
  if (showSilent) return false;
  const shown = entries.filter((e) => inGroup(e, groupId));
  return shown.length > 0 && shown.every(isSilent);
}

export function silentToggleText(count: number, shown: boolean): string {
  return `${shown ? 'Hide' : 'Show'} ${count} ${count === 1 ? "person who hasn't" : "people who haven't"} spoken yet`;
}

export function emptyListText(opts: { search: string; allHiddenSilent: boolean; groupId: string | null }): string {
  if (opts.search !== '') return `No people match "${opts.search}".`;
  if (opts.allHiddenSilent) return "Everyone here is hidden because they haven't spoken yet.";
  if (opts.groupId !== null) return 'No one in this group yet. Add people from their profile.';
  return "No speakers yet. They'll appear here as soon as you record.";
}

/** The name of a row: the user as "You" or "label · you", else the label; null for an unnamed speaker. */
export function rowName(e: Pick<SpeakerEntry, 'isUser' | 'label'>): { text: string; you: boolean } | null {
  if (e.isUser) {
    const l = e.label?.trim() ?? '';
    return l === '' || l.toLowerCase() === 'you' ? { text: 'You', you: false } : { text: l, you: true };
  }
  return e.label === null ? null : { text: e.label, you: false };
}

export function speechDuration(ms: number): string {
  return shortDuration(ms / 1000);
}

export const countText = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function rowMeta(e: SpeakerEntry, now?: number): string {
  const parts: string[] = [];
  if (e.meetingCount > 0) parts.push(countText(e.meetingCount, 'meeting'));
  if (e.totalSpeakingDurationMs > 0) parts.push(`${speechDuration(e.totalSpeakingDurationMs)} of speech`);
  else if (!e.isUser) parts.push("hasn't spoken yet");
  if (e.lastSeen !== null) parts.push(`seen ${relativeTime(e.lastSeen, now)}`);
  return parts.join(' · ');
}

export type PipState = 'confirmed' | 'unreviewed' | 'ambiguous' | 'empty';
export const SLOT_COUNT = 3;

export function voicePrintPips(e: Pick<SpeakerEntry, 'voiceRefCount' | 'unreviewedRefCount' | 'ambiguousRefCount'>): PipState[] {
  const unreviewed = Math.max(0, e.unreviewedRefCount);
  const ambiguous = Math.max(0, e.ambiguousRefCount);
  const confirmed = Math.max(0, e.voiceRefCount - ambiguous - unreviewed);
  const filled = [
    ...Array<PipState>(confirmed).fill('confirmed'),
    ...Array<PipState>(unreviewed).fill('unreviewed'),
    ...Array<PipState>(ambiguous).fill('ambiguous'),
  ].slice(0, SLOT_COUNT);
  return [...filled, ...Array<PipState>(SLOT_COUNT - filled.length).fill('empty')];
}

export function pipsLabel(e: Pick<SpeakerEntry, 'voiceRefCount'>): string {
  return `${Math.max(0, e.voiceRefCount)} of 3 voice prints`;
}

export function pipsTooltip(e: Pick<SpeakerEntry, 'voiceRefCount' | 'unreviewedRefCount'>): string {
  if (e.voiceRefCount <= 0) return 'No voice prints yet';
  if (e.unreviewedRefCount > 0) return `${pipsLabel(e)} · ${e.unreviewedRefCount} to review`;
  return pipsLabel(e);
}

export function reviewBandText(count: number): string {
  return `${count} ${count === 1 ? 'voice print' : 'voice prints'} to review`;
}

/** Whether the results of `before` may stay on screen while `after` loads. */
export function keepsPreviousResults(before: string, after: string): boolean {
  return before.startsWith(after) || after.startsWith(before);
}
