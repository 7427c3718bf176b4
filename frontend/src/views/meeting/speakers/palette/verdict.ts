// How sure the voice ranking is about a line, and what a reassignment would
// undo: the two judgements the palette asks the user about.
//   verdictOf(ranking) === 'suggestion';  needsConfirmation(guardOf(line, preview, false))
import { isRecord, num, str } from '../../../../stores/backend';

/** Below it a ranked speaker is a suggestion; from it a target "doesn't sound much like" the line. */
export const SUGGESTION_DISTANCE = 0.4;
export const NEW_VOICE_DISTANCE = 0.55;
/** Shorter lines carry too little voice to call a mismatch. */
export const MISMATCH_MIN_SECONDS = 3;
export const TEACH_MIN_SECONDS = 7;

export interface RankedSpeaker {
  speakerId: string;
  distance: number | null;
}

export interface Ranking {
  speakers: RankedSpeaker[];
  basis: string | null;
  removedSpeakerIds: string[];
}

export const EMPTY_RANKING: Ranking = { speakers: [], basis: null, removedSpeakerIds: [] };

export function readRanking(value: unknown): Ranking {
  if (!isRecord(value)) return EMPTY_RANKING;
  const speakers = (Array.isArray(value.speakers) ? value.speakers : []).flatMap((s): RankedSpeaker[] =>
    isRecord(s) && str(s.speakerId) ? [{ speakerId: str(s.speakerId)!, distance: num(s.distance) }] : [],
  );
  const removed = Array.isArray(value.removedSpeakerIds)
    ? value.removedSpeakerIds.filter((s): s is string => typeof s === 'string')
    : [];
  return { speakers, basis: str(value.basis), removedSpeakerIds: removed };
}

export type Verdict = 'pending' | 'no-voice' | 'no-references' | 'ranked' | 'suggestion' | 'new-voice';

export function verdictOf(ranking: Ranking): Verdict {
  if (!ranking.basis) return 'pending';
  if (ranking.basis === 'no-embedding') return 'no-voice';
  if (ranking.basis === 'no-references') return 'no-references';
  const distances = ranking.speakers.map((s) => s.distance).filter((d): d is number => d !== null);
  if (distances.length === 0) return 'ranked';
  const best = Math.min(...distances);
  if (best < SUGGESTION_DISTANCE) return 'suggestion';
  if (best >= NEW_VOICE_DISTANCE) return 'new-voice';
  return 'ranked';
}

export interface Preview {
  targetDistance: number | null;
  cascadeReassignCount: number;
  cascadeUnassignCount: number;
  cascadeToTargetCount: number;
  willSeedVoiceRef: boolean;
}

export function readPreview(value: unknown): Preview | null {
  if (!isRecord(value)) return null;
  return {
    targetDistance: num(value.targetDistance),
    cascadeReassignCount: num(value.cascadeReassignCount) ?? 0,
    cascadeUnassignCount: num(value.cascadeUnassignCount) ?? 0,
    cascadeToTargetCount: num(value.cascadeToTargetCount) ?? 0,
    willSeedVoiceRef: value.willSeedVoiceRef === true,
  };
}

export interface GuardLine {
  assignmentKind: string | null;
  startTime: number;
  endTime: number;
}

export interface Guard {
  movingFromConfirmed: boolean;
  acousticMismatch: boolean;
  cascadeCount: number;
  cascadeToTarget: number;
  seedsVoice: boolean;
  targetRemoved: boolean;
}

export function guardOf(line: GuardLine, preview: Preview | null, targetRemoved: boolean): Guard {
  const length = line.endTime - line.startTime;
  return {
    movingFromConfirmed: line.assignmentKind === 'manual',
    acousticMismatch:
      length >= MISMATCH_MIN_SECONDS && preview?.targetDistance != null && preview.targetDistance >= SUGGESTION_DISTANCE,
    cascadeCount: preview ? preview.cascadeReassignCount + preview.cascadeUnassignCount : 0,
    cascadeToTarget: preview?.cascadeToTargetCount ?? 0,
    seedsVoice: preview?.willSeedVoiceRef ?? false,
    targetRemoved,
  };
}

/** Teaching a voice alone is news, not a reason to stop the user. */
export function needsConfirmation(g: Guard): boolean {
  return g.movingFromConfirmed || g.acousticMismatch || g.cascadeCount > 0 || g.targetRemoved;
}

/** A ranked distance as a 0..1 closeness; 0 hides the ring. */
export function rankConfidence(distance: number): number {
  return Math.max(0, Math.min(1, 1 - distance / SUGGESTION_DISTANCE));
}

export type Band = 'Strong' | 'Clear' | 'Fair';

export function confidenceBand(confidence: number): Band {
  if (confidence >= 0.62) return 'Strong';
  if (confidence >= 0.42) return 'Clear';
  return 'Fair';
}

/** Where a meter's fill ends for a confidence: the scale tops out at 0.85. */
export function meterFraction(confidence: number): number {
  return Math.max(0.04, Math.min(0.97, confidence / 0.85));
}
