// The words of one assistant turn: who asked, what it did, what was refused,
// what a consent or a next step allows.
//   workTime(61_499) === '1m 01s'; alwaysAllowLabel(['git', 'make']) === 'Always allow git and make'
import { countOf } from '../../format';
import type { AgentBackend, AgentTurn, ConsentRequest, NextStep, StepStatus, TurnRefusal, TurnWork } from './types';

export const PROGRAM_NAMES: Readonly<Record<AgentBackend, string>> = { claudeCode: 'Claude Code', codex: 'Codex' };

export const programName = (backend: AgentBackend | null): string => (backend ? PROGRAM_NAMES[backend] : 'the assistant');

/** Who or what started the turn, as the header says it. */
export function turnCause(turn: Pick<AgentTurn, 'kind' | 'asker' | 'followUp'>, userSpeakerId: string | null): string {
  if (turn.kind === 'asked') return 'You asked';
  if (turn.kind === 'wrap') return 'After the meeting';
  if (turn.kind === 'proposed') return 'From the meeting';
  const phrase = turn.followUp ? 'followed up out loud' : 'asked out loud';
  if (!turn.asker) return turn.followUp ? 'Followed up out loud' : 'Asked out loud';
  const who = userSpeakerId !== null && turn.asker.id === userSpeakerId ? 'You' : turn.asker.name || 'Someone';
  return `${who} ${phrase}`;
}

/** A turn's running time: seconds with one decimal under a minute, else minutes and two-digit seconds. */
export function workTime(millis: number): string {
  if (millis < 60_000) return `${(millis / 1000).toFixed(1)}s`;
  const seconds = Math.round(millis / 1000);
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, '0')}s`;
}

/** The chips of what the assistant did, in order; `commandsListed` drops the "ran" chip. */
export function workChips(work: TurnWork, commandsListed: boolean): string[] {
  const chips: string[] = [];
  if (work.heard > 0 && !work.meetingOff) chips.push(`heard ${countOf(work.heard, 'line')}`);
  if (work.read > 0) chips.push(`read ${countOf(work.read, 'file')}`);
  if (work.searched > 0) chips.push(countOf(work.searched, 'search', 'searches'));
  if (work.changed > 0) chips.push(`changed ${countOf(work.changed, 'file')}`);
  if (work.ran > 0 && !commandsListed) chips.push(`ran ${countOf(work.ran, 'command')}`);
  if (work.library > 0) chips.push(work.library === 1 ? 'searched vorma' : `searched vorma ×${work.library}`);
  if (work.other > 0) chips.push(`used ${countOf(work.other, 'tool')}`);
  if (work.millis !== null) chips.push(workTime(work.millis));
  return chips;
}

export const MEETING_OFF_LINE = 'The assistant was off for the last meeting, so vorma sent nothing from it.';

export const ranCommandsLabel = (n: number) => `Ran ${countOf(n, 'command')}`;

/** The sentence saying what was refused and why. */
export function refusalLine(refusal: Pick<TurnRefusal, 'kind' | 'count' | 'reason'>): string {
  const one = refusal.count <= 1;
  const noun = refusal.kind === 'command' ? 'command' : 'request';
  const subject = one ? `A ${noun}` : `${refusal.count} ${noun}s`;
  const head = `${subject} ${one ? 'was' : 'were'} refused`;
  if (!refusal.reason) return `${head}.`;
  const reason = refusal.reason === 'outside' ? 'reached outside your folder' : 'could not be checked';
  return one ? `${head}: it ${reason}.` : `${head}. The first ${reason}.`;
}

export const ranWithLine = (backend: AgentBackend | null) =>
  `Ran with ${programName(backend)}, which sends what it reads to its provider`;

/** Names joined by ", " with " and " before the last. */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export const alwaysAllowLabel = (programs: readonly string[]) => `Always allow ${joinNames(programs)}`;

export interface ConsentTexts {
  heading: string;
  decline: string;
  always: { label: string; hint: string } | null;
  notes: string[];
}

export function consentTexts(consent: ConsentRequest, name: string | null): ConsentTexts {
  const who = name || 'The assistant';
  const command = consent.kind === 'command';
  const always =
    consent.programs && consent.programs.length > 0
      ? {
          label: alwaysAllowLabel(consent.programs),
          hint: 'Runs without asking in this folder from now on. Anything these programs run on their own runs too.',
        }
      : consent.tool
        ? { label: 'Always allow', hint: 'This tool runs without asking in this folder from now on, whatever it is asked to do.' }
        : null;
  const notes: string[] = [];
  if (consent.refusal) notes.push("This command can't be pre-approved.");
  if (consent.queued === 1) notes.push('One more after this.');
  else if (consent.queued > 1) notes.push(`${consent.queued} more after this.`);
  return {
    heading: command ? `${who} wants to run a command` : `${who} wants to use a tool`,
    decline: command ? 'Don’t run' : 'Don’t use',
    always,
    notes,
  };
}

export const STEP_STATES: Readonly<Partial<Record<StepStatus, string>>> = {
  queued: 'Waiting',
  running: 'Working on it',
  answered: 'Done',
  failed: "Didn't finish",
  stopped: 'Stopped',
};

/** What "Do it" allows, for the first open step. */
export function doItHint(step: Pick<NextStep, 'commands'>, backend: AgentBackend | null, name: string | null): string {
  if (backend === 'codex')
    return 'On Codex, one click lets the assistant change files in its folder and run commands offline, without asking first.';
  const who = name || 'the assistant';
  if (step.commands === 'justRun') return `Do it lets ${who} change files and run commands without asking.`;
  if (step.commands === 'off') return `Do it lets ${who} change files in this folder. It cannot run commands.`;
  return `Do it lets ${who} change files in this folder. It asks before a command or a server call you have not always allowed.`;
}

export type SpokenPart =
  | { kind: 'saying'; heard: string; now: string; rest: string }
  | { kind: 'said'; text: string; again: boolean }
  | { kind: 'notSaid'; text: string; reason: string | null }
  | { kind: 'pending'; text: string };

interface SpokenLook {
  heldTurn: string | null;
  again: string | null;
}

/** The spoken part of an addressed turn and how far it was said, or null when none is shown. */
export function spokenPart(turn: AgentTurn, look: SpokenLook): SpokenPart | null {
  if (turn.kind !== 'addressed') return null;
  const { spoken } = turn;
  if (spoken !== '' && turn.voicing) {
    const heardAt = Math.min(Math.max(turn.voicing.heard, 0), spoken.length);
    const nowAt = Math.min(Math.max(turn.voicing.saying, heardAt), spoken.length);
    return { kind: 'saying', heard: spoken.slice(0, heardAt), now: spoken.slice(heardAt, nowAt), rest: spoken.slice(nowAt) };
  }
  if (look.heldTurn === turn.id) return { kind: 'notSaid', text: spoken, reason: null };
  if (turn.speech && turn.speech !== 'held') {
    if (turn.speech === 'noPack') return { kind: 'notSaid', text: spoken, reason: "The voice pack isn't downloaded." };
    if (turn.speech === 'refused') return { kind: 'notSaid', text: spoken, reason: "The meeting's microphone would hear it." };
    if (turn.speech === 'voiceOff' && spoken !== '' && !turn.body.endsWith(spoken))
      return { kind: 'notSaid', text: spoken, reason: null };
    return null;
  }
  if (turn.said) return { kind: 'said', text: spoken || turn.said, again: look.again === turn.id };
  if (spoken !== '') return turn.status === 'working' ? { kind: 'pending', text: spoken } : { kind: 'notSaid', text: spoken, reason: null };
  return null;
}

/** The body text as shown: the spoken ending cut off when it is shown above. */
export function bodyText(turn: AgentTurn, spokenShown: boolean): string {
  if (turn.status === 'stopped') return 'You stopped this one.';
  if (spokenShown && turn.writtenIsSpoken && turn.spoken !== '' && turn.body.endsWith(turn.spoken))
    return turn.body.slice(0, turn.body.length - turn.spoken.length).trim();
  return turn.body;
}

/** Single line breaks inside paragraphs become hard breaks; list items and code are left as they are. */
export function keepLineBreaks(markdown: string): string {
  const lines = markdown.split('\n');
  let fenced = false;
  const listItem = /^\s*([-*+]|\d+[.)])\s/;
  return lines
    .map((line, i) => {
      if (/^\s*(```|~~~)/.test(line)) {
        fenced = !fenced;
        return line;
      }
      const next = lines[i + 1];
      if (fenced || next === undefined || line.trim() === '' || next.trim() === '') return line;
      if (listItem.test(line) || listItem.test(next) || /^\s*(```|~~~|#|>|\|)/.test(next)) return line;
      return /^\s*(#|\|)/.test(line) ? line : `${line}  `;
    })
    .join('\n');
}
