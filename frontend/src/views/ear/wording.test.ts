// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readEarLook, type EarLook } from './earLook';
import { barScale, earLevel, pushLevel } from './levelBars';
import { accessibleLabel } from './EarPill';
import { earClock, earWords, plainText, wordingKey } from './wording';

const look = (fields: Record<string, unknown>): EarLook => readEarLook({ base: 'waiting', line: 'name', name: 'Nova', ...fields })!;
const say = (fields: Record<string, unknown>) => {
  const words = earWords(look(fields));
  return { text: plainText(words), tone: words.tone, bars: words.bars, button: words.button, roles: words.segments.map((s) => s.role).join(' ') };
};

describe('the clock', () => {
  it.each([
    [0, '0:00'],
    [9, '0:09'],
    [75, '1:15'],
    [75.9, '1:15'],
    [3700, '61:40'],
  ])('%s s as %s', (s, text) => expect(earClock(s)).toBe(text));
});

describe('ear wording', () => {
  it.each([
    ['thinking with 75 s', { line: 'thinking', elapsed: 75 }, 'Thinking 1:15', 'plain', 'fixed clock'],
    ['thinking without a clock', { line: 'thinking', elapsed: null }, 'Thinking', 'plain', 'fixed'],
    ['writing the answer', { line: 'writingAnswer', elapsed: 20 }, 'Writing the answer 0:20', 'plain', 'fixed clock'],
    ['taking a request', { line: 'takingRequest', afterMeeting: { seconds: 8 } }, 'Listening to your request 0:08', 'red', 'fixed clock'],
    ['follow-ups', { line: 'sayWhatYouNeed', afterMeeting: { seconds: 3 } }, 'Listening for follow-ups 0:03', 'red', 'fixed clock'],
    ['a reminder without a title', { line: 'reminder', reminder: { minutes: 5, title: null } }, 'Meeting in 5 min', 'plain', 'fixed fixed soft'],
    ['a reminder with a title, holding', { line: 'reminder', holding: true, reminder: { minutes: 2, title: 'Standup' } }, 'Standup in 2 min', 'filled', 'vary fixed soft'],
    ['a reminder missing its minutes', { line: 'reminder', reminder: null }, 'Meeting in 0 min', 'plain', 'fixed fixed soft'],
    ['nothing heard, microphone closed', { line: 'refused', refusal: 'nothingHeard', microphone: false }, 'Heard nothing', 'grey', 'fixed'],
    ['nothing heard, microphone open', { line: 'refused', refusal: 'nothingHeard', microphone: true }, 'Heard nothing', 'red', 'fixed'],
    ['an unknown refusal', { line: 'refused', refusal: 'somethingNew' }, 'Could not listen', 'grey', 'fixed'],
    ['a refusal for want of a folder', { line: 'refused', refusal: 'needsFolder' }, 'Nova needs a folder', 'grey', 'vary fixed'],
    ['an answer', { line: 'hasAnswer' }, 'Nova has an answer', 'filled', 'vary fixed'],
    ['an answer without a name', { line: 'hasAnswer', name: null }, 'Assistant has an answer', 'filled', 'vary fixed'],
    ['not installed', { line: 'notInstalled', program: 'Claude Code' }, 'Claude Code is not installed', 'filled', 'fixed'],
    ['not signed in, program unknown', { line: 'notSignedIn' }, "The assistant's program is not signed in", 'filled', 'fixed'],
    ['a reply from anyone', { line: 'replyAnyone', reply: { seconds: 12 } }, 'Anyone can reply 0:12', 'plain', 'fixed clock'],
    ['not listening', { line: 'notListening' }, 'Not listening', 'grey', 'soft'],
    ['the name', { line: 'name' }, 'Nova', 'plain', 'vary'],
    ['no assistant', { line: 'noAssistant', name: null }, 'Assistant', 'plain', 'fixed'],
    ['a wanted command', { line: 'wantsCommand' }, 'Wants to run a command', 'plain', 'fixed'],
    ['a folder change', { line: 'wantsFolderChange' }, 'Wants to change folder', 'filled', 'fixed'],
  ])('%s', (_name, fields, text, tone, roles) => {
    expect(say(fields)).toMatchObject({ text, tone, roles });
  });

  it.each([
    ['listening', 'level'],
    ['speaking', 'speaking'],
    ['listeningNow', 'none'],
    ['thinking', 'none'],
  ])('%s has bars %s', (line, bars) => expect(say({ line }).bars).toBe(bars));

  it.each([
    [{ kind: 'hear', turn: 't1' }, 'Hear'],
    [{ kind: 'stopSpeaking', turn: 't1' }, 'Stop'],
    [{ kind: 'stop' }, 'Stop'],
    [{ kind: 'read' }, 'Read'],
    [{ kind: 'review' }, 'Review'],
    [null, null],
  ])('action %j has the button %s', (action, button) => expect(say({ line: 'hasAnswer', action }).button).toBe(button));

  it('the status line leaves out the clock; the key tells wordings apart', () => {
    const thinking = earWords(look({ line: 'thinking', elapsed: 75 }));
    expect(plainText(thinking, false)).toBe('Thinking');
    expect(wordingKey(thinking)).not.toBe(wordingKey(earWords(look({ line: 'thinking', elapsed: 76 }))));
    expect(wordingKey(thinking)).toBe(wordingKey(earWords(look({ line: 'thinking', elapsed: 75, queued: 2 }))));
  });

  it.each([
    ['Nova', 'Thinking 1:15', true, 'Nova. Thinking 1:15. Click to open, hold to talk, drag to move.'],
    ['Nova', 'Thinking', false, 'Nova. Thinking. Click to open, drag to move.'],
    ['Nova', 'Nova', true, 'Nova'],
  ])('the accessible label of %s saying %s', (name, plain, canHold, label) => {
    expect(accessibleLabel(name, plain, canHold)).toBe(label);
  });
});

describe('level bars', () => {
  const ring = (mic: number, system: number, written = 1) => ({ at: () => ({ mic, system }), written, micMuted: false, systemMuted: false });
  it.each([
    [ring(0.25, 0.01), Math.min(1, 0.5 * 1.6)],
    [ring(0.01, 0.04), 0.2 * 1.6],
    [ring(0.9, 0), 1],
    [ring(0.5, 0.5, 0), 0],
  ])('the level from the ring', (r, level) => expect(earLevel(r)).toBeCloseTo(level));

  it('pushes the newest level in front of the last three and scales each bar', () => {
    expect(pushLevel([0.1, 0.2, 0.3], 0.5)).toEqual([0.5, 0.1, 0.2]);
    expect(barScale(0.039)).toBe(0.3);
    expect(barScale(0.04)).toBeCloseTo(0.376);
    expect(barScale(1)).toBe(1);
  });
});
