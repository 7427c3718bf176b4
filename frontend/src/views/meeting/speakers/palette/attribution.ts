// The palette header's chip: how a line got its speaker, in the user's words.
//   chipOf(line, 'Ada', 'Microphone', speakers) → { text: 'Locked', tone: 'calm', explanation: {...} }
import { isRecord, num, str } from '../../../../stores/backend';

export type Tone = 'good' | 'calm' | 'warn';

export interface LineRunnerUp {
  speakerId: string | null;
  margin: number | null;
}

export function runnerUpOf(value: unknown): LineRunnerUp | null {
  if (!isRecord(value)) return null;
  return { speakerId: str(value.speakerId), margin: num(value.margin) };
}

/** A margin of 0.14 or more is a clear lead. */
export const CLEAR_LEAD_MARGIN = 0.14;

export interface ChipLine {
  assignmentKind: string | null;
  confidence: number | null;
  runnerUp: unknown;
}

export interface NamedSpeaker {
  id: string;
  label: string | null;
}

/** The runner-up's first name when it came close enough to be worth naming, else null. */
export function closeRunnerUpName(line: ChipLine, speakers: readonly NamedSpeaker[]): string | null {
  const runnerUp = runnerUpOf(line.runnerUp);
  if (!runnerUp || runnerUp.margin === null || runnerUp.margin >= CLEAR_LEAD_MARGIN) return null;
  const label = speakers.find((s) => s.id === runnerUp.speakerId)?.label ?? '';
  return label.trim().split(/\s+/)[0] || null;
}

export type Explanation = { kind: 'score'; confidence: number } | { kind: 'text'; text: string };

export interface Chip {
  text: string;
  tone: Tone;
  explanation: Explanation;
}

/** Null when there is nothing to explain (no speaker, or neither kind nor confidence). */
export function chipOf(
  line: ChipLine,
  currentLabel: string | null | undefined,
  channel: string,
  speakers: readonly NamedSpeaker[],
  hasSpeaker: boolean,
): Chip | null {
  if (!hasSpeaker || (line.assignmentKind === null && line.confidence === null)) return null;
  const name = currentLabel?.trim() || 'this speaker';
  const conf = line.confidence;
  const noScore = `Attributed to ${name} automatically. No confidence score was recorded for this line.`;
  const text = (t: string): Explanation => ({ kind: 'text', text: t });
  switch (line.assignmentKind) {
    case 'manual':
      return conf !== null
        ? { text: 'Confirmed by you', tone: 'good', explanation: { kind: 'score', confidence: conf } }
        : { text: 'Assigned by you', tone: 'good', explanation: text(`You manually assigned this line to ${name}.`) };
    case 'locked':
      if (conf === null)
        return {
          text: 'Locked',
          tone: 'calm',
          explanation: text(`${channel} is locked to ${name} as its only member, so every line on it is theirs.`),
        };
      return conf > 0
        ? {
            text: 'Locked',
            tone: 'calm',
            explanation: text(`${channel} is locked to its roster, so this went to ${name}, who it would have matched anyway.`),
          }
        : {
            text: 'Locked',
            tone: 'warn',
            explanation: text(
              `${channel} is locked to its roster, so this went to the nearest member, ${name}. The voice didn't clear the match bar on its own; reassign if it's wrong.`,
            ),
          };
    case 'default':
      return { text: 'Assigned', tone: 'calm', explanation: text(`Attributed to ${name} without a voice match. Reassign if it's wrong.`) };
    case 'tentative':
      return { text: 'Maybe', tone: 'warn', explanation: text(noScore) };
    default:
      if (conf === null) return { text: 'Auto-matched', tone: 'calm', explanation: text(noScore) };
      return {
        text: 'Auto-matched',
        tone: closeRunnerUpName(line, speakers) ? 'warn' : 'calm',
        explanation: line.assignmentKind === 'matched' ? { kind: 'score', confidence: conf } : text(noScore),
      };
  }
}
