// The assistant window's status line: the ear's words without their clock,
// the clock apart, a dot and a longer description for the tooltip.
//   statusLine(look, true) -> { label: 'Thinking', clock: '1:15', dot: 'accent', tooltip: 'Answering you' }
import { clockText, earWords, plainText, WORKING_WORDS } from '../ear/wording';
import type { EarLook, TurnKind } from './types';

export const WORKING_LABELS: Readonly<Record<TurnKind, string>> = {
  asked: 'Answering you',
  addressed: 'Answering what was said out loud',
  wrap: 'Looking for next steps from the meeting that just ended',
  proposed: 'Doing a next step you approved',
};

export const workingLabel = (kind: TurnKind | null): string => (kind ? WORKING_LABELS[kind] : 'Working');

export const REFUSALS: Readonly<Record<string, string>> = {
  alreadyListening: 'The microphone is already open. Say what you need.',
  dictating: 'Dictation is using the microphone, so the assistant could not open it',
  meetingRecording: 'A meeting is using the microphone, so the assistant could not open it',
  importing: 'vorma is importing a file, so the assistant could not listen',
  notReady: 'vorma is not ready to listen yet',
  catchingUp: 'The last thing you said is still being transcribed',
  noMicrophone: 'The microphone could not be opened',
  nothingHeard: 'Nothing was said while the button was held',
  tooManyWaiting: 'Too many questions are waiting. Let it catch up first.',
  noAssistant: 'Give the assistant a name and a folder before asking it anything',
  needsFolder: 'Choose a folder for the assistant before asking it anything',
  meetingHasNone: 'The assistant is off for this meeting',
  couldNotListen: 'The assistant could not listen',
};

const DESCRIPTIONS: Readonly<Record<string, string>> = {
  takingRequest: 'Listening to your request. It starts when you pause, or when this runs out.',
  sayWhatYouNeed: 'Listening for follow-ups to the meeting. The microphone closes when this runs out.',
  waitingForMicrophone: 'The microphone opens once it is free. Nothing is heard until then.',
  wantsCommand: 'Waiting for you to allow a command',
  wantsTool: 'Waiting for you to allow a tool',
  speaking: 'Saying its answer out loud',
  replyAnyone: 'The assistant answers the next thing it hears, without hearing its name.',
  replySameVoice: 'The assistant answers a reply from whoever just asked, without hearing its name.',
  hasAnswer: 'An answer is waiting for you',
  couldNotAnswer: 'The last question got no answer',
  hasNextSteps: 'Next steps from the meeting are waiting for you',
  wantsFolderChange: 'Waiting for you to confirm a change of folder',
  reminder: 'A meeting is about to start',
  listening: 'Listening for its name',
  notListening: 'Not listening for its name',
  name: 'Waiting for a question',
  noAssistant: 'Waiting for a question',
  needsFolder: 'Waiting for a question',
};

/** The tooltip of the status line: what the look's line means, in a sentence. */
export function longDescription(look: EarLook): string {
  const program = look.program || "the assistant's program";
  switch (look.line) {
    case 'listeningNow':
      return look.recording ? 'Taking what you say while you hold the button' : 'The microphone is open while you hold the button';
    case 'refused':
      return REFUSALS[look.refusal ?? 'couldNotListen'] ?? 'The assistant could not listen';
    case 'notInstalled':
      return `The last question got no answer, because ${program} is not installed`;
    case 'notSignedIn':
      return `The last question got no answer, because ${program} is not signed in`;
  }
  if (look.line in WORKING_WORDS) return workingLabel(look.turn);
  return DESCRIPTIONS[look.line] ?? '';
}

const STOPPABLE = new Set(['name', 'noAssistant', 'needsFolder', 'listening', 'notListening', 'reminder']);
const UNLABELLED = new Set(['name', 'noAssistant', 'needsFolder']);

export type StatusDot = 'red' | 'accent' | 'grey';

export interface StatusLine {
  label: string;
  /** The name the assistant listens for, shown in quotation marks after "for". */
  sayName: string | null;
  clock: string | null;
  tooltip: string;
  dot: StatusDot | null;
}

export function statusLine(look: EarLook, turnRuns: boolean): StatusLine {
  const dot: StatusDot = look.microphone ? 'red' : turnRuns && !look.quiet ? 'accent' : 'grey';
  if (look.stopped && STOPPABLE.has(look.line)) {
    const tooltip =
      look.line === 'listening' ? 'You stopped the last turn. It is still listening for its name.' : 'You stopped the last turn';
    return { label: 'Stopped', sayName: null, clock: null, tooltip, dot };
  }
  const words = earWords(look);
  const label = UNLABELLED.has(look.line) ? '' : plainText(words, false);
  return {
    label,
    sayName: look.line === 'listening' && look.sayName ? look.sayName : null,
    clock: clockText(words),
    tooltip: longDescription(look),
    dot: label ? dot : null,
  };
}
