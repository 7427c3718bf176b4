// Who is on which channel, how much and how lately each spoke, in which order
// the panel lists them, and which voice-print mark each carries.
//   const channels = splitRoster(roster, lines, { participants, userId, fromFile });
import type { Channel } from '../channels';
import { contributionText, lastSpokeText } from '../wording';
import type { VoiceMarkKind } from '../VoicePrintMark';
import type { TalkTally } from './talkTally';

export interface RosterPerson {
  id: string;
  label: string | null;
  color?: unknown;
}


export interface PersonStats {
  contributionMs: number;
  contributionPercent: number;
  lastSpokeMsAgo: number | null;
  isUser: boolean;
}

export const VISIBLE_PER_CHANNEL = 8;

/** The channel `person` is listed on: their fixed one, else the one they talked on most in `talk`. */
export function channelOf(
  person: RosterPerson,
  talk: TalkTally,
  opts: { participants: ReadonlyMap<string, Channel>; userId: string | null; fromFile: boolean },
): Channel {
  if (opts.fromFile) return 'system';
  const fixed = opts.participants.get(person.id);
  if (fixed) return fixed;
  const { mic, system } = talk.bySpeaker.get(person.id) ?? { mic: 0, system: 0 };
  if (mic !== system) return mic > system ? 'mic' : 'system';
  return person.id === opts.userId ? 'mic' : 'system';
}

/** `startMs` is the meeting's start in epoch ms (null when unknown). */
export function statsOf(
  id: string,
  talk: TalkTally,
  startMs: number | null,
  nowMs: number,
  userId: string | null,
): PersonStats {
  const total = talk.totalMs;
  const own = talk.bySpeaker.get(id)?.ownMs ?? 0;
  const latestEnd = talk.bySpeaker.get(id)?.latestEnd ?? null;
  return {
    contributionMs: own,
    contributionPercent: total > 0 ? (own / total) * 100 : 0,
    lastSpokeMsAgo: startMs === null || latestEnd === null ? null : nowMs - (startMs + latestEnd * 1000),
    isUser: id === userId,
  };
}

export type Phase = 'live' | 'scheduled' | 'ended';

export function statsLine(stats: PersonStats, phase: Phase): string {
  if (stats.contributionMs <= 0) return phase === 'ended' ? 'Not heard' : phase === 'scheduled' ? 'Invited' : 'Not heard yet';
  const share = `${contributionText(stats.contributionMs)} · ${Math.round(stats.contributionPercent)}%`;
  return phase === 'live' && stats.lastSpokeMsAgo !== null ? `Spoke ${lastSpokeText(stats.lastSpokeMsAgo)} · ${share}` : share;
}

const byLabelThenId = (a: RosterPerson, b: RosterPerson) => {
  if (a.label === null || b.label === null) {
    if (a.label !== b.label) return a.label === null ? 1 : -1;
  } else {
    const c = a.label.localeCompare(b.label, undefined, { sensitivity: 'base' });
    if (c !== 0) return c;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
};

/** The user first, then who spoke, then the silent; silent ones past 8 overflow. */
export function orderChannel<P extends RosterPerson>(
  people: readonly P[],
  spoke: (id: string) => boolean,
  userId: string | null,
): { visible: P[]; overflow: P[] } {
  const user = people.filter((p) => p.id === userId);
  const others = people.filter((p) => p.id !== userId);
  const spoken = others.filter((p) => spoke(p.id)).sort(byLabelThenId);
  const silent = others.filter((p) => !spoke(p.id)).sort(byLabelThenId);
  const visible = [...user, ...spoken];
  const overflow: P[] = [];
  for (const p of silent) (visible.length < VISIBLE_PER_CHANNEL ? visible : overflow).push(p);
  return { visible, overflow };
}

export interface VoicePrintFacts {
  /** Absent until the chrome is loaded: then no marks at all. */
  withPrint: ReadonlySet<string> | null;
  learned: ReadonlySet<string>;
  asked: ReadonlySet<string>;
  userId: string | null;
}

export function voiceMarkOf(id: string, facts: VoicePrintFacts, lockedNeedsPrints: boolean): VoiceMarkKind | null {
  if (!facts.withPrint) return null;
  if (facts.learned.has(id)) return 'learned';
  if (facts.withPrint.has(id)) return null;
  if (facts.asked.has(id)) return 'ask';
  if (lockedNeedsPrints) return 'warn';
  return id === facts.userId ? null : 'muted';
}

/** A locked channel with 2+ people of whom some lack a print; null when no warning. */
export function lockWarning(
  people: readonly RosterPerson[],
  locked: boolean,
  withPrint: ReadonlySet<string> | null,
  hasQuestion: boolean,
): string | null {
  if (!locked || !withPrint || people.length < 2) return null;
  const missing = people.filter((p) => !withPrint.has(p.id)).length;
  if (missing === 0) return null;
  if (hasQuestion) return 'Not everyone on this locked channel has a voice print yet. Answer the question below to sort their lines.';
  if (missing === people.length)
    return "No one on this locked channel has a voice print yet, so vorma can't attribute their speech. Reassign a few longer lines to add one.";
  return 'Not everyone on this locked channel has a voice print yet, so some speech may be attributed to the wrong person. Reassign a few of their longer lines to fix it.';
}

export const peopleWord = (n: number) => `${n} other ${n === 1 ? 'person' : 'people'}`;
