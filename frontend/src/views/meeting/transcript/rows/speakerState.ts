// What a line's speaker cell shows: the avatar's state and the label, from
// the line, whether it is live and the speaker proposed for it.
import type { Id, TranscriptLine } from '../../types';

export type AvatarState = 'listening' | 'tentative' | 'maybe' | 'matched' | 'unassigned';

export interface SpeakerLook {
  state: AvatarState;
  label: string;
  /** The colour's speaker: the line's, or the proposed one for "maybe". */
  speakerId: Id | null;
  color: unknown;
  /** Italic in the warning colour (tentative, maybe). */
  unsure: boolean;
}

export const isLiveLine = (line: TranscriptLine) => line.state === 'partial' || line.state === 'pending';

export function speakerLook(
  line: TranscriptLine,
  proposed: { speakerId: Id; label: string | null; color?: unknown } | null,
): SpeakerLook {
  const live = isLiveLine(line);
  if (live && !line.speakerId && line.source) return { state: 'listening', label: 'Listening…', speakerId: null, color: null, unsure: false };
  if (line.assignmentKind === 'tentative' && line.speakerId)
    return { state: 'tentative', label: line.speakerLabel || 'Unnamed voice', speakerId: line.speakerId, color: line.speakerColor, unsure: true };
  if (!live && !line.speakerId && proposed)
    return { state: 'maybe', label: proposed.label || 'Unnamed voice', speakerId: proposed.speakerId, color: proposed.color ?? null, unsure: true };
  if (line.speakerId) return { state: 'matched', label: line.speakerLabel || 'Unnamed voice', speakerId: line.speakerId, color: line.speakerColor, unsure: false };
  return { state: 'unassigned', label: 'Unassigned', speakerId: null, color: null, unsure: false };
}

/** The source's name on an avatar without a speaker. */
export function sourceLabel(source: string, fromFile: boolean): string {
  if (source === 'microphone') return 'Microphone';
  return fromFile ? 'Recorded audio' : 'System audio';
}

/** How much of the ring is filled for each state (matched shrinks after filling). */
export const RING_FILL: Record<AvatarState, number> = { listening: 0.04, tentative: 0.27, maybe: 0.5, matched: 1, unassigned: 0.5 };
