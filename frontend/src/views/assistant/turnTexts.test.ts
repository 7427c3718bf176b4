// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  alwaysAllowLabel,
  bodyText,
  consentTexts,
  doItHint,
  keepLineBreaks,
  refusalLine,
  spokenPart,
  turnCause,
  workChips,
  workTime,
} from './turnTexts';
import { readConsent, readTurn, type AgentTurn, type TurnWork } from './types';

const turn = (fields: Record<string, unknown>): AgentTurn => readTurn({ id: 't1', kind: 'asked', status: 'answered', ...fields }) as AgentTurn;
const noLook = { heldTurn: null, again: null };

describe('turn running time', () => {
  it.each([
    [61_499, '1m 01s'],
    [59_950, '60.0s'],
    [12_500, '12.5s'],
    [125_000, '2m 05s'],
    [0, '0.0s'],
    [60_000, '1m 00s'],
    [3_600_000, '60m 00s'],
  ])('%d ms reads %s', (ms, text) => expect(workTime(ms)).toBe(text));
});

describe('work chips', () => {
  const work = (fields: Partial<TurnWork>): TurnWork => ({
    heard: 0, read: 0, searched: 0, changed: 0, ran: 0, library: 0, other: 0, millis: null, meetingOff: false, ...fields,
  });

  it('lists every count above 0 in order, singular for one', () => {
    expect(workChips(work({ heard: 1, read: 2, searched: 1, changed: 1, ran: 3, library: 1, other: 1, millis: 61_499 }), false)).toEqual([
      'heard 1 line', 'read 2 files', '1 search', 'changed 1 file', 'ran 3 commands', 'searched vorma', 'used 1 tool', '1m 01s',
    ]);
    expect(workChips(work({ heard: 40, searched: 2, library: 3, other: 2, read: 1, changed: 2, ran: 1 }), false)).toEqual([
      'heard 40 lines', 'read 1 file', '2 searches', 'changed 2 files', 'ran 1 command', 'searched vorma ×3', 'used 2 tools',
    ]);
  });

  it.each([
    ['the meeting was off', work({ heard: 5, meetingOff: true }), false, []],
    ['the commands are listed', work({ ran: 2 }), true, []],
    ['nothing was done', work({}), false, []],
  ])('leaves chips out when %s', (_what, w, listed, chips) => expect(workChips(w, listed)).toEqual(chips));
});

describe('causes', () => {
  it.each([
    [{ kind: 'asked' }, 'You asked'],
    [{ kind: 'wrap' }, 'After the meeting'],
    [{ kind: 'proposed' }, 'From the meeting'],
    [{ kind: 'addressed', asker: { id: 'me', name: 'Ana' } }, 'You asked out loud'],
    [{ kind: 'addressed', asker: { id: 'me', name: 'Ana' }, followUp: true }, 'You followed up out loud'],
    [{ kind: 'addressed', asker: { id: 's2', name: 'Bo' } }, 'Bo asked out loud'],
    [{ kind: 'addressed', asker: { id: 's3', name: null } }, 'Someone asked out loud'],
    [{ kind: 'addressed', asker: { id: 's3', name: null }, followUp: true }, 'Someone followed up out loud'],
    [{ kind: 'addressed' }, 'Asked out loud'],
    [{ kind: 'addressed', followUp: true }, 'Followed up out loud'],
  ])('%j reads %s', (fields, text) => expect(turnCause(turn(fields), 'me')).toBe(text));
});

describe('refusal line', () => {
  it.each([
    [{ kind: 'command', count: 3, reason: 'outside' }, '3 commands were refused. The first reached outside your folder.'],
    [{ kind: 'command', count: 1, reason: 'outside' }, 'A command was refused: it reached outside your folder.'],
    [{ kind: 'tool', count: 1, reason: 'unchecked' }, 'A request was refused: it could not be checked.'],
    [{ kind: 'tool', count: 2, reason: null }, '2 requests were refused.'],
    [{ kind: 'command', count: 1, reason: null }, 'A command was refused.'],
  ] as const)('%j', (refusal, text) => expect(refusalLine(refusal)).toBe(text));
});

describe('consent texts', () => {
  const consent = (fields: Record<string, unknown>) => readConsent({ id: 'c1', turn: 't1', kind: 'command', command: 'make deploy', ...fields })!;

  it.each([
    [['make'], 'Always allow make'],
    [['git', 'make'], 'Always allow git and make'],
    [['git', 'make', 'npm'], 'Always allow git, make and npm'],
  ])('always-allow names %j', (programs, label) => expect(alwaysAllowLabel(programs)).toBe(label));

  it('names a command request and who asks, with its notes', () => {
    expect(consentTexts(consent({ programs: ['make'], refusal: 'compound', queued: 1 }), 'Nova')).toEqual({
      heading: 'Nova wants to run a command',
      decline: 'Don’t run',
      always: {
        label: 'Always allow make',
        hint: 'Runs without asking in this folder from now on. Anything these programs run on their own runs too.',
      },
      notes: ["This command can't be pre-approved.", 'One more after this.'],
    });
  });

  it('names a tool request, without a name, with several waiting', () => {
    expect(consentTexts(consent({ kind: 'tool', tool: { server: 'files', tool: 'search' }, queued: 4 }), null)).toEqual({
      heading: 'The assistant wants to use a tool',
      decline: 'Don’t use',
      always: { label: 'Always allow', hint: 'This tool runs without asking in this folder from now on, whatever it is asked to do.' },
      notes: ['4 more after this.'],
    });
  });

  it('offers no always-allow without programs or a tool', () => {
    expect(consentTexts(consent({ programs: null, tool: null, refusal: null }), 'Nova')).toMatchObject({ always: null, notes: [] });
  });
});

describe('what "Do it" allows', () => {
  it.each([
    ['ask', 'claudeCode', 'Nova', 'Do it lets Nova change files in this folder. It asks before a command or a server call you have not always allowed.'],
    ['justRun', 'claudeCode', null, 'Do it lets the assistant change files and run commands without asking.'],
    ['off', 'claudeCode', 'Nova', 'Do it lets Nova change files in this folder. It cannot run commands.'],
    ['off', 'codex', 'Nova', 'On Codex, one click lets the assistant change files in its folder and run commands offline, without asking first.'],
  ] as const)('%s on %s', (commands, backend, name, text) => expect(doItHint({ commands }, backend, name)).toBe(text));
});

describe('spoken part', () => {
  const spoken = 'Ana said yes to that'; // 20 characters
  const addressed = (fields: Record<string, unknown>) => turn({ kind: 'addressed', spoken, ...fields });

  it('splits the text being said, clamping the offsets', () => {
    expect(spokenPart(addressed({ voicing: { heard: 5, saying: 3 } }), noLook)).toEqual({
      kind: 'saying', heard: 'Ana s', now: '', rest: 'aid yes to that',
    });
    expect(spokenPart(addressed({ voicing: { heard: -2, saying: 99 } }), noLook)).toEqual({ kind: 'saying', heard: '', now: spoken, rest: '' });
  });

  it.each([
    ['held back for this turn', { speech: 'held' }, { heldTurn: 't1', again: null }, { kind: 'notSaid', text: spoken, reason: null }],
    ['no voice pack', { speech: 'noPack' }, noLook, { kind: 'notSaid', text: spoken, reason: "The voice pack isn't downloaded." }],
    ['the microphone would hear it', { speech: 'refused' }, noLook, { kind: 'notSaid', text: spoken, reason: "The meeting's microphone would hear it." }],
    ['voice off, not in the body', { speech: 'voiceOff', body: 'Other text.' }, noLook, { kind: 'notSaid', text: spoken, reason: null }],
    ['voice off, the body ends with it', { speech: 'voiceOff', body: `Yes. ${spoken}` }, noLook, null],
    ['said, offered again', { said: spoken }, { heldTurn: null, again: 't1' }, { kind: 'said', text: spoken, again: true }],
    ['still working', { status: 'working' }, noLook, { kind: 'pending', text: spoken }],
    ['answered, never said', {}, noLook, { kind: 'notSaid', text: spoken, reason: null }],
  ])('%s', (_what, fields, look, part) => expect(spokenPart(addressed(fields), look)).toEqual(part));

  it('is shown for addressed turns only', () => {
    expect(spokenPart(turn({ spoken, said: spoken }), noLook)).toBeNull();
  });
});

describe('body text', () => {
  it('cuts the spoken ending off when it is shown above', () => {
    const t = turn({ kind: 'addressed', body: 'Ana agreed.\n\nShe said yes.', spoken: 'She said yes.', writtenIsSpoken: true });
    expect(bodyText(t, true)).toBe('Ana agreed.');
    expect(bodyText(t, false)).toBe('Ana agreed.\n\nShe said yes.');
  });

  it('says a stopped turn was stopped', () => {
    expect(bodyText(turn({ status: 'stopped', body: 'half' }), false)).toBe('You stopped this one.');
  });
});

describe('line breaks in answers', () => {
  it.each([
    ['a break inside a paragraph', 'one\ntwo', 'one  \ntwo'],
    ['paragraphs', 'one\n\ntwo', 'one\n\ntwo'],
    ['list items', '- a\n- b', '- a\n- b'],
    ['a paragraph before a list', 'Items:\n- a', 'Items:\n- a'],
    ['code', '```\na\nb\n```', '```\na\nb\n```'],
  ])('%s', (_what, text, shown) => expect(keepLineBreaks(text)).toBe(shown));
});
