// How long each speaker talked, on which channel and until when, summed over
// a meeting's committed lines. While a meeting records its lines grow at the
// end: a tally kept from the last list adds only the lines after it, in the
// same order, so the sums come out exactly as one walk over every line.
//
//   const tally = createTalkTally();
//   const t = tally(lines);   t.totalMs, t.bySpeaker.get(id)?.ownMs

import { sharedPrefix } from '../../../../stores/listLineage';
import { channelOfSource } from '../channels';

export interface SpokenLine {
  source: string;
  speakerId: string | null;
  startTime: number;
  endTime: number;
}

export interface SpeakerTally {
  /** Milliseconds of this speaker's lines of positive length. */
  ownMs: number;
  /** The latest end of this speaker's lines. */
  latestEnd: number;
  /** Seconds on the microphone's and the system's channel. */
  mic: number;
  system: number;
}

export interface TalkTally {
  /** Milliseconds of all lines of positive length. */
  totalMs: number;
  /** By the lines' speaker id (lines without one included, under their null). */
  bySpeaker: ReadonlyMap<string | null, SpeakerTally>;
}

function addLines(totals: { totalMs: number; bySpeaker: Map<string | null, SpeakerTally> }, lines: readonly SpokenLine[], from: number) {
  for (let i = from; i < lines.length; i++) {
    const l = lines[i]!;
    const ms = (l.endTime - l.startTime) * 1000;
    if (ms > 0) totals.totalMs += ms;
    let speaker = totals.bySpeaker.get(l.speakerId);
    if (!speaker) {
      totals.bySpeaker.set(l.speakerId, (speaker = { ownMs: 0, latestEnd: l.endTime, mic: 0, system: 0 }));
    } else {
      speaker.latestEnd = Math.max(speaker.latestEnd, l.endTime);
    }
    if (ms > 0) speaker.ownMs += ms;
    const length = Math.max(0, l.endTime - l.startTime);
    if (channelOfSource(l.source) === 'mic') speaker.mic += length;
    else if (l.source === 'system') speaker.system += length;
  }
}

/** The tally of `lines` in one walk. */
export function tallyOf(lines: readonly SpokenLine[]): TalkTally {
  const totals = { totalMs: 0, bySpeaker: new Map<string | null, SpeakerTally>() };
  addLines(totals, lines, 0);
  return totals;
}

/** A tally that, for a list grown at the end of the last one, adds only the new lines. */
export function createTalkTally(): (lines: readonly SpokenLine[]) => TalkTally {
  let last: { lines: readonly SpokenLine[]; tally: TalkTally } | null = null;
  return (lines) => {
    if (last?.lines === lines) return last.tally;
    let tally: TalkTally;
    if (last && sharedPrefix(last.lines, lines) === last.lines.length) {
      // A copy: the tally handed out last time stays as it was.
      const bySpeaker = new Map<string | null, SpeakerTally>();
      for (const [id, s] of last.tally.bySpeaker) bySpeaker.set(id, { ...s });
      const totals = { totalMs: last.tally.totalMs, bySpeaker };
      addLines(totals, lines, last.lines.length);
      tally = totals;
    } else {
      tally = tallyOf(lines);
    }
    last = { lines, tally };
    return tally;
  };
}
