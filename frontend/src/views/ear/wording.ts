// The ear's words: what a look says, in which tone, with which bars and
// button. Shared by the ear and the assistant window's status line.
//
//   const words = earWords(look);  plainText(words) === 'Thinking 1:15'

import type { EarLook } from './earLook';

export type SegmentRole = 'fixed' | 'vary' | 'soft' | 'clock';
export interface Segment {
  text: string;
  role: SegmentRole;
}
export type EarTone = 'red' | 'filled' | 'grey' | 'plain';
export type EarBars = 'level' | 'speaking' | 'none';

export interface EarWords {
  line: string;
  segments: Segment[];
  tone: EarTone;
  bars: EarBars;
  button: string | null;
}

/** Whole seconds as minutes, ":" and two-digit seconds: 75 as "1:15". */
export function earClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const REFUSALS: Readonly<Record<string, string>> = {
  alreadyListening: 'Already listening',
  dictating: 'Dictation is using the microphone',
  meetingRecording: 'A meeting is using the microphone',
  importing: 'Importing a file',
  notReady: 'Not ready to listen yet',
  catchingUp: 'Still catching up',
  noMicrophone: 'Microphone is not available',
  nothingHeard: 'Heard nothing',
  tooManyWaiting: 'Too many questions waiting',
  noAssistant: 'No assistant to ask',
  meetingHasNone: 'Off for this meeting',
};
const DEFAULT_REFUSAL = 'Could not listen';

// The lines that say what a running turn does, each with the turn's clock.
export const WORKING_WORDS: Readonly<Record<string, string>> = {
  answering: 'Answering',
  readingMeeting: 'Reading the meeting',
  working: 'Working',
  startingUp: 'Starting up',
  waitingForModel: 'Waiting for the model',
  thinking: 'Thinking',
  readingFiles: 'Reading files',
  runningCommand: 'Running a command',
  searchingMeetings: 'Searching meetings',
  changingFiles: 'Changing files',
  usingTool: 'Using a tool',
  writingAnswer: 'Writing the answer',
};

const PLAIN_LINES: Readonly<Record<string, string>> = {
  listeningNow: 'Listening now',
  noAssistant: 'Assistant',
  wantsCommand: 'Wants to run a command',
  wantsTool: 'Wants to use a tool',
  speaking: 'Speaking',
  listening: 'Listening',
};

// The assistant's name, then the rest of the sentence; the tone of each.
const NAMED: Readonly<Record<string, [string, EarTone]>> = {
  needsFolder: [' needs a folder', 'plain'],
  hasAnswer: [' has an answer', 'filled'],
  couldNotAnswer: [' could not answer', 'filled'],
  hasNextSteps: [' has next steps', 'filled'],
};

const BUTTONS: Readonly<Record<string, string>> = {
  hear: 'Hear',
  stopSpeaking: 'Stop',
  stop: 'Stop',
  read: 'Read',
  review: 'Review',
};

const fixed = (text: string): Segment => ({ text, role: 'fixed' });
const vary = (text: string): Segment => ({ text, role: 'vary' });
const withClock = (segments: Segment[], seconds: number | null | undefined): Segment[] =>
  seconds === null || seconds === undefined ? segments : [...segments, { text: earClock(seconds), role: 'clock' }];

function segmentsAndTone(look: EarLook): [Segment[], EarTone] {
  const name = look.name ?? 'Assistant';
  const program = look.program ?? "The assistant's program";
  const line = look.line;
  if (line in WORKING_WORDS) return [withClock([fixed(WORKING_WORDS[line]!)], look.elapsed), 'plain'];
  if (line in PLAIN_LINES) return [[fixed(PLAIN_LINES[line]!)], 'plain'];
  if (line in NAMED) {
    const [rest, tone] = NAMED[line]!;
    return [[vary(name), fixed(rest)], tone];
  }
  switch (line) {
    case 'takingRequest':
      return [withClock([fixed('Listening to your request')], look.afterMeeting?.seconds), 'red'];
    case 'sayWhatYouNeed':
      return [withClock([fixed('Listening for follow-ups')], look.afterMeeting?.seconds), 'red'];
    case 'waitingForMicrophone':
      return [[fixed('Waiting for the microphone')], 'plain'];
    case 'refused': {
      const tone = look.microphone ? 'red' : 'grey';
      if (look.refusal === 'needsFolder') return [[vary(name), fixed(' needs a folder')], tone];
      return [[fixed(REFUSALS[look.refusal ?? ''] ?? DEFAULT_REFUSAL)], tone];
    }
    case 'notInstalled':
      return [[fixed(`${program} is not installed`)], 'filled'];
    case 'notSignedIn':
      return [[fixed(`${program} is not signed in`)], 'filled'];
    case 'wantsFolderChange':
      return [[fixed('Wants to change folder')], 'filled'];
    case 'replyAnyone':
      return [withClock([fixed('Anyone can reply')], look.reply?.seconds), 'plain'];
    case 'replySameVoice':
      return [withClock([fixed('Listening for a reply')], look.reply?.seconds), 'plain'];
    case 'reminder': {
      const title = look.reminder?.title;
      const minutes = look.reminder?.minutes ?? 0;
      return [
        [title ? vary(title) : fixed('Meeting'), fixed(' in '), { text: `${minutes} min`, role: 'soft' }],
        look.holding ? 'filled' : 'plain',
      ];
    }
    case 'notListening':
      return [[{ text: 'Not listening', role: 'soft' }], 'grey'];
    default:
      return [[vary(name)], 'plain'];
  }
}

export function earWords(look: EarLook): EarWords {
  const [segments, tone] = segmentsAndTone(look);
  return {
    line: look.line,
    segments,
    tone,
    bars: look.line === 'listening' ? 'level' : look.line === 'speaking' ? 'speaking' : 'none',
    button: look.action ? (BUTTONS[look.action.kind] ?? null) : null,
  };
}

/** Identifies a wording: two looks with the same key read and lay out the same. */
export function wordingKey(words: EarWords): string {
  return [words.line, words.tone, words.bars, words.button ?? '', ...words.segments.map((s) => `${s.role}:${s.text}`)].join('|');
}

/** The words as one sentence (a clock after a space), trimmed; without the clock for the status line. */
export function plainText(words: EarWords, withClock = true): string {
  let out = '';
  for (const s of words.segments) {
    if (s.role === 'clock') {
      if (withClock) out += ` ${s.text}`;
    } else out += s.text;
  }
  return out.trim();
}

/** The running clock of a wording, or null. */
export function clockText(words: EarWords): string | null {
  return words.segments.find((s) => s.role === 'clock')?.text ?? null;
}
