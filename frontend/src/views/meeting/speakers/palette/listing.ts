// The palette's list: suggestions by voice, then the meeting's people, then
// everyone else, with the create and rename entries after them.
//   const list = paletteList({ speakers, meetingIds, query, ranking, ... });
import { SUGGESTION_DISTANCE, rankConfidence, TEACH_MIN_SECONDS, type Ranking } from './verdict';

export interface PaletteSpeaker {
  id: string;
  label: string | null;
  color?: unknown;
}

export type TagTone = 'accent' | 'neutral' | 'warn';
export interface RowTag {
  text: string;
  tone: TagTone;
  tooltip?: string;
}

export type VoiceMark = { mark: 'learned' } | { mark: 'muted'; seed: 'teaches' | 'tooShort' };

export type Group = 'suggestions' | 'meeting' | 'others';

export interface SpeakerEntry {
  type: 'speaker';
  key: string;
  speaker: PaletteSpeaker;
  group: Group;
  tags: RowTag[];
  /** 0..1, shown above 0. */
  confidence: number;
  isCurrent: boolean;
  voiceMark: VoiceMark | null;
}

export type PaletteEntry = SpeakerEntry | { type: 'create'; key: 'create'; name: string } | { type: 'rename'; key: 'rename'; name: string };

export interface ListInput {
  speakers: readonly PaletteSpeaker[];
  meetingIds: ReadonlySet<string>;
  currentId: string | null;
  query: string;
  ranking: Ranking;
  /** The line's runner-up speaker. */
  runnerUpId: string | null;
  userId: string | null;
  lineSeconds: number;
  /** Given only where voice prints matter (transcript lines). */
  voicePrints?: { withPrint: ReadonlySet<string>; learned: ReadonlySet<string> } | null;
}

export interface PaletteList {
  entries: PaletteEntry[];
  /** Matches of the query, for the search field. */
  matchCount: number;
  showSections: boolean;
  meetingHeading: 'In this meeting' | 'Also in this meeting';
  empty: { title: string; hint: string } | null;
  /** Shown above the create entry when nothing but it matches. */
  createOnlyNote: string | null;
}

export const byLabel = (a: PaletteSpeaker, b: PaletteSpeaker) => {
  if (a.label === null || b.label === null) return a.label === b.label ? 0 : a.label === null ? 1 : -1;
  return a.label.localeCompare(b.label, undefined, { sensitivity: 'base' });
};

export const REMOVED_TIP_USER = 'Removed from this meeting. Assigning adds you back.';
export const REMOVED_TIP_OTHER = 'Removed from this meeting. Assigning adds them back.';

export function paletteList(input: ListInput): PaletteList {
  const q = input.query.trim();
  const lower = q.toLowerCase();
  const matching = q
    ? input.speakers.filter((s) => s.label !== null && s.label.toLowerCase().includes(lower))
    : [...input.speakers];
  const exact = q !== '' && input.speakers.some((s) => s.label?.trim().toLowerCase() === lower);
  const byId = new Map(input.speakers.map((s) => [s.id, s]));
  const distance = new Map(input.ranking.speakers.map((r) => [r.speakerId, r.distance]));

  let suggestions: PaletteSpeaker[] = [];
  const basis = input.ranking.basis;
  // Distances mean something only under a real ranking.
  const realRanking = basis !== null && basis !== 'no-embedding' && basis !== 'no-references';
  if (!q) {
    suggestions = (realRanking ? input.ranking.speakers : [])
      .filter((r) => r.distance !== null && r.distance < SUGGESTION_DISTANCE && byId.has(r.speakerId))
      .map((r) => byId.get(r.speakerId)!)
      .sort((a, b) => distance.get(a.id)! - distance.get(b.id)! || byLabel(a, b));
    const runnerUp = basis && basis !== 'no-references' ? input.runnerUpId : null;
    if (suggestions.length === 0 && runnerUp && runnerUp !== input.currentId && byId.has(runnerUp)) {
      suggestions = [byId.get(runnerUp)!];
    }
  }
  const suggested = new Set(suggestions.map((s) => s.id));
  const rest = matching.filter((s) => !suggested.has(s.id));
  const meeting = rest.filter((s) => input.meetingIds.has(s.id)).sort(byLabel);
  const others = rest.filter((s) => !input.meetingIds.has(s.id)).sort(byLabel);
  const removed = new Set(input.ranking.removedSpeakerIds);

  const entry = (speaker: PaletteSpeaker, group: Group, index: number): SpeakerEntry => {
    const tags: RowTag[] = [];
    if (group === 'suggestions' && index === 0) tags.push({ text: 'closest', tone: 'accent' });
    if (removed.has(speaker.id)) {
      tags.push({ text: 'removed', tone: 'warn', tooltip: speaker.id === input.userId ? REMOVED_TIP_USER : REMOVED_TIP_OTHER });
    } else if (group === 'suggestions' && !input.meetingIds.has(speaker.id)) {
      tags.push({ text: 'not in meeting', tone: 'neutral' });
    }
    const d = distance.get(speaker.id);
    return {
      type: 'speaker',
      key: speaker.id,
      speaker,
      group,
      tags,
      confidence: d == null ? 0 : rankConfidence(d),
      isCurrent: speaker.id === input.currentId,
      voiceMark: voiceMarkOf(speaker.id, input),
    };
  };
  const entries: PaletteEntry[] = [
    ...suggestions.map((s, i) => entry(s, 'suggestions', i)),
    ...meeting.map((s, i) => entry(s, 'meeting', i)),
    ...others.map((s, i) => entry(s, 'others', i)),
  ];
  const rows = entries.length;
  const create = q !== '' && !exact;
  if (create) entries.push({ type: 'create', key: 'create', name: q });
  if (create && input.currentId) entries.push({ type: 'rename', key: 'rename', name: q });

  let empty: PaletteList['empty'] = null;
  if (entries.length === 0) {
    empty = q
      ? { title: 'No one matches that', hint: `Nothing for “${q}”. Keep typing to add them.` }
      : { title: 'No people yet', hint: 'Type a name to add the first person to this meeting.' };
  }
  return {
    entries,
    matchCount: matching.length,
    showSections: suggestions.length > 0 || (meeting.length > 0 && others.length > 0),
    meetingHeading: suggestions.some((s) => input.meetingIds.has(s.id)) ? 'Also in this meeting' : 'In this meeting',
    empty,
    createOnlyNote: q && rows === 0 && create ? `No one here matches “${q}”. Create them below.` : null,
  };
}

function voiceMarkOf(id: string, input: ListInput): VoiceMark | null {
  const prints = input.voicePrints;
  if (!prints || !input.meetingIds.has(id)) return null;
  if (prints.learned.has(id)) return { mark: 'learned' };
  if (prints.withPrint.has(id) || id === input.userId) return null;
  return { mark: 'muted', seed: input.lineSeconds >= TEACH_MIN_SECONDS ? 'teaches' : 'tooShort' };
}
