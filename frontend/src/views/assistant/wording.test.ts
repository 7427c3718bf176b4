// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { menuPlace, menuRoom } from './menuRoom';
import { reachDescription } from './reach';
import { longDescription, statusLine } from './statusLine';
import { readProfile } from './types';
import { readEarLook, type EarLook } from '../ear/earLook';

const look = (fields: Record<string, unknown>): EarLook => readEarLook({ line: 'name', ...fields }) as EarLook;

describe('status line', () => {
  it('leaves the clock out of the words and shows it apart', () => {
    expect(statusLine(look({ line: 'thinking', elapsed: 75, turn: 'asked' }), true)).toEqual({
      label: 'Thinking', sayName: null, clock: '1:15', tooltip: 'Answering you', dot: 'accent',
    });
  });

  it('adds the name it listens for, only when the look has one', () => {
    expect(statusLine(look({ line: 'listening', sayName: 'Nova' }), false)).toMatchObject({ label: 'Listening', sayName: 'Nova', dot: 'grey' });
    expect(statusLine(look({ line: 'listening' }), false)).toMatchObject({ label: 'Listening', sayName: null });
  });

  it.each([
    [{ line: 'listening', stopped: true }, 'You stopped the last turn. It is still listening for its name.'],
    [{ line: 'reminder', stopped: true }, 'You stopped the last turn'],
  ])('says Stopped after a stopped turn: %j', (fields, tooltip) =>
    expect(statusLine(look(fields), false)).toMatchObject({ label: 'Stopped', tooltip }));

  it('keeps the working words of a stopped look that is not idle', () => {
    expect(statusLine(look({ line: 'thinking', stopped: true }), true).label).toBe('Thinking');
  });

  it.each(['name', 'noAssistant', 'needsFolder'])('shows no label and no dot for %s', (line) =>
    expect(statusLine(look({ line }), false)).toMatchObject({ label: '', dot: null, tooltip: 'Waiting for a question' }));

  it('dots red while the microphone is open', () => {
    expect(statusLine(look({ line: 'listeningNow', microphone: true }), true).dot).toBe('red');
    expect(statusLine(look({ line: 'thinking', quiet: true }), true).dot).toBe('grey');
  });

  it.each([
    [{ line: 'listeningNow', recording: true }, 'Taking what you say while you hold the button'],
    [{ line: 'listeningNow' }, 'The microphone is open while you hold the button'],
    [{ line: 'refused', refusal: 'tooManyWaiting' }, 'Too many questions are waiting. Let it catch up first.'],
    [{ line: 'refused' }, 'The assistant could not listen'],
    [{ line: 'writingAnswer', turn: 'wrap' }, 'Looking for next steps from the meeting that just ended'],
    [{ line: 'usingTool' }, 'Working'],
    [{ line: 'notInstalled' }, "The last question got no answer, because the assistant's program is not installed"],
    [{ line: 'notSignedIn', program: 'Claude Code' }, 'The last question got no answer, because Claude Code is not signed in'],
  ])('describes %j', (fields, text) => expect(longDescription(look(fields))).toBe(text));
});

describe('folder reach', () => {
  const profile = (fields: Record<string, unknown>) => readProfile({ name: 'Nova', backend: 'claudeCode', tools: [], ...fields })!;
  const mcpOn = { mcpDecisions: { files: { enabled: true }, web: { enabled: false } } };

  it.each([
    ['Claude Code, commands off', {}, 'Claude Code can only open files in this folder. It cannot run commands.'],
    [
      'Claude Code, commands off, a server on',
      mcpOn,
      'Claude Code itself can only open files in this folder. It cannot run commands. Tools this folder loads can reach outside it, and what they can do is up to them.',
    ],
    ['Claude Code asking', { tools: ['bash'], spokenCommands: 'confirm' }, 'Commands you approve can reach files outside this folder. Every command waits for you to allow it.'],
    [
      'Claude Code running freely',
      { tools: ['bash'], spokenCommands: 'justRun', ...mcpOn },
      'Claude Code can read, change and run anything your account can, including outside this folder and on the network. Commands run without asking. Tools this folder loads can reach outside it, and what they can do is up to them.',
    ],
    [
      'Codex with commands, spoken too',
      { backend: 'codex', tools: ['bash'], spokenCommands: 'justRun' },
      'Runs in this folder. It can write only here and to temporary files, and can still read elsewhere. Its commands can reach the network, including when you ask out loud.',
    ],
    [
      'Codex with commands on typed questions',
      { backend: 'codex', tools: ['bash'], spokenCommands: 'confirm' },
      'Runs in this folder. It can write only here and to temporary files, and can still read elsewhere. Its commands can reach the network on questions you type. Spoken requests keep them off it.',
    ],
    [
      'Codex without commands',
      { backend: 'codex' },
      'Runs in this folder. It can write only here and to temporary files, and can still read elsewhere. Its commands can write only here and to temporary files, and cannot reach the network.',
    ],
  ])('%s', (_what, fields, text) => expect(reachDescription(profile(fields))).toBe(text));
});

describe('folder menu room', () => {
  it.each([
    [9, 246],
    [6, 246],
    [1, 86],
    [0, 54],
  ])('%d folders need %d px', (n, px) => expect(menuRoom(n)).toBe(px));

  it('lies over the turns when the footer is low enough, else grows the card', () => {
    expect(menuPlace(246, 246)).toBe('over');
    expect(menuPlace(245, 246)).toBe('grown');
  });
});
