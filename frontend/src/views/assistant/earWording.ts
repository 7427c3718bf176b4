// The ear's words for a look: what to say, in which tone, with which bars and
// button. The ear pill and the assistant window's status line both read it.
//   earWords({ ...look, line: 'thinking', elapsed: 75 }) -> "Thinking" + clock "1:15"
import type { EarLook } from './types';

export type SegmentRole = 'fixed' | 'vary' | 'soft' | 'clock';
export interface Segment {
  text: string;
  role: SegmentRole;
}
export type Tone = 'red' | 'filled' | 'grey' | 'plain';
export interface EarWords {
  line: string;
  segments: Segment[];
  tone: Tone;
  bars: 'level' | 'speaking' | 'none';
  button: string | null;
}

/** Whole seconds as minutes, ":" and two-digit seconds; minutes are not capped. */
export function earClock(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const SHORT_REFUSALS: Readonly<Record<string, string>> = {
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
  couldNotListen: 'Could not listen',
};

/** The lines of a running turn, each with its words; the clock is the turn's elapsed time. */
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

const PLAIN_WORDS: Readonly<Record<string, string>> = {
  listeningNow: 'Listening now',
  waitingForMicrophone: 'Waiting for the microphone',
  noAssistant: 'Assistant',
  wantsCommand: 'Wants to run a command',
  wantsTool: 'Wants to use a tool',
  speaking: 'Speaking',
  wantsFolderChange: 'Wants to change folder',
  listening: 'Listening',
};

const NAMED: Readonly<Record<string, string>> = {
  needsFolder: ' needs a folder',
  hasAnswer: ' has an answer',
  couldNotAnswer: ' could not answer',
  hasNextSteps: ' has next steps',
};

const BUTTONS: Readonly<Record<string, string>> = {
  hear: 'Hear',
  stopSpeaking: 'Stop',
  stop: 'Stop',
  read: 'Read',
  review: 'Review',
};

const FILLED = new Set(['hasAnswer', 'couldNotAnswer', 'notInstalled', 'notSignedIn', 'hasNextSteps', 'wantsFolderChange']);
const RED = new Set(['takingRequest', 'sayWhatYouNeed', 'listeningNow']);

const fixed = (text: string): Segment => ({ text, role: 'fixed' });
const clockOf = (seconds: number | null | undefined): Segment[] =>
  seconds === null || seconds === undefined ? [] : [{ text: earClock(seconds), role: 'clock' }];

function segmentsOf(look: EarLook): Segment[] {
  const name = look.name || 'Assistant';
  const program = look.program || "The assistant's program";
  const named = (rest: string): Segment[] => [{ text: name, role: 'vary' }, fixed(rest)];
  const { line } = look;
  if (line === 'takingRequest') return [fixed('Listening to your request'), ...clockOf(look.afterMeeting?.seconds)];
  if (line === 'sayWhatYouNeed') return [fixed('Listening for follow-ups'), ...clockOf(look.afterMeeting?.seconds)];
  if (line === 'refused') {
    const refusal = look.refusal ?? 'couldNotListen';
    if (refusal === 'needsFolder') return named(' needs a folder');
    return [fixed(SHORT_REFUSALS[refusal] ?? 'Could not listen')];
  }
  const working = WORKING_WORDS[line];
  if (working !== undefined) return [fixed(working), ...clockOf(look.elapsed)];
  if (line === 'replyAnyone') return [fixed('Anyone can reply'), ...clockOf(look.reply?.seconds)];
  if (line === 'replySameVoice') return [fixed('Listening for a reply'), ...clockOf(look.reply?.seconds)];
  const namedRest = NAMED[line];
  if (namedRest !== undefined) return named(namedRest);
  if (line === 'notInstalled') return [fixed(`${program} is not installed`)];
  if (line === 'notSignedIn') return [fixed(`${program} is not signed in`)];
  if (line === 'reminder') {
    const title = look.reminder?.title;
    const soft: Segment = { text: ` in ${look.reminder?.minutes ?? 0} min`, role: 'soft' };
    return [title ? { text: title, role: 'vary' } : fixed('Meeting'), soft];
  }
  if (line === 'notListening') return [{ text: 'Not listening', role: 'soft' }];
  if (line === 'name') return [{ text: name, role: 'vary' }];
  const plain = PLAIN_WORDS[line];
  return plain !== undefined ? [fixed(plain)] : [{ text: name, role: 'vary' }];
}

function toneOf(look: EarLook): Tone {
  if (RED.has(look.line)) return 'red';
  if (look.line === 'refused') return look.microphone ? 'red' : 'grey';
  if (look.line === 'notListening') return 'grey';
  if (FILLED.has(look.line)) return 'filled';
  if (look.line === 'reminder') return look.holding ? 'filled' : 'plain';
  return 'plain';
}

export function earWords(look: EarLook): EarWords {
  return {
    line: look.line,
    segments: segmentsOf(look),
    tone: toneOf(look),
    bars: look.line === 'listening' ? 'level' : look.line === 'speaking' ? 'speaking' : 'none',
    button: look.action ? (BUTTONS[look.action.kind] ?? null) : null,
  };
}

/** Identifies a wording: two looks with the same key draw the same pill. */
export function wordsKey(words: EarWords): string {
  return [words.line, words.tone, words.bars, words.button ?? '', ...words.segments.flatMap((s) => [s.role, s.text])].join('|');
}

/** The words as one text, a clock preceded by a space; `withClock` false leaves the clock out. */
export function plainText(words: EarWords, withClock = true): string {
  return words.segments
    .filter((s) => withClock || s.role !== 'clock')
    .map((s) => (s.role === 'clock' ? ` ${s.text}` : s.text))
    .join('')
    .trim();
}

/** The running clock of a wording, or null. */
export function clockText(words: EarWords): string | null {
  return words.segments.find((s) => s.role === 'clock')?.text ?? null;
}
