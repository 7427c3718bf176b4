import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { chipOf } from './attribution';
import { confirmationText } from './confirmation';
import { paletteList, type ListInput } from './listing';
import { SpeakerPalette, type PaletteLine, type SpeakerPaletteProps } from './SpeakerPalette';
import { paletteCommands } from './useSpeakerPalette';
import { guardOf, needsConfirmation, verdictOf, type Ranking } from './verdict';
import { useUserSpeakerStore } from '../state/userSpeakerStore';
import { deferred, meetingPage, settle, refusal } from '../../testing/meetingPage';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: false });
});

const ranking = (speakers: [string, number | null][], basis: string | null = 'references', removed: string[] = []): Ranking => ({
  speakers: speakers.map(([speakerId, distance]) => ({ speakerId, distance })),
  basis,
  removedSpeakerIds: removed,
});

describe('verdict of a ranking', () => {
  it.each([
    [ranking([], null), 'pending'],
    [ranking([['a', 0.1]], 'no-embedding'), 'no-voice'],
    [ranking([], 'no-references'), 'no-references'],
    [ranking([['a', null]]), 'ranked'],
    [ranking([['a', 0.39], ['b', 0.6]]), 'suggestion'],
    [ranking([['a', 0.4]]), 'ranked'],
    [ranking([['a', 0.47]]), 'ranked'],
    [ranking([['a', 0.55]]), 'new-voice'],
  ])('%#: %o → %s', (r, verdict) => expect(verdictOf(r)).toBe(verdict));
});

describe('reassignment guard', () => {
  const preview = (p: Partial<{ targetDistance: number | null; cascadeReassignCount: number; cascadeUnassignCount: number; cascadeToTargetCount: number; willSeedVoiceRef: boolean }>) => ({
    targetDistance: null,
    cascadeReassignCount: 0,
    cascadeUnassignCount: 0,
    cascadeToTargetCount: 0,
    willSeedVoiceRef: false,
    ...p,
  });
  const line = (kind: string | null, seconds: number) => ({ assignmentKind: kind, startTime: 10, endTime: 10 + seconds });
  it.each([
    ['a hand-assigned line asks even for a close voice', line('manual', 5), preview({ targetDistance: 0.1 }), false, true],
    ['a 2.9 s line never mismatches', line('matched', 2.9), preview({ targetDistance: 0.9 }), false, false],
    ['a 3 s line far from the target mismatches', line('matched', 3), preview({ targetDistance: 0.4 }), false, true],
    ['a cascade asks', line('matched', 1), preview({ cascadeUnassignCount: 1 }), false, true],
    ['seeding a voice alone asks nothing', line('matched', 9), preview({ willSeedVoiceRef: true }), false, false],
    ['a removed target asks without preview', line(null, 1), null, true, true],
    ['no preview, nothing to ask', line('matched', 9), null, false, false],
  ])('%s', (_name, l, p, removed, asks) => expect(needsConfirmation(guardOf(l, p, removed))).toBe(asks));

  it('counts reassigned and unassigned lines as the cascade', () => {
    expect(guardOf(line('matched', 1), preview({ cascadeReassignCount: 2, cascadeUnassignCount: 3, cascadeToTargetCount: 1 }), false)).toMatchObject({
      cascadeCount: 5,
      cascadeToTarget: 1,
    });
  });
});

describe('attribution chip', () => {
  const speakers = [
    { id: 'a', label: 'Ada Lovelace' },
    { id: 'b', label: 'Bob Stone' },
  ];
  const chip = (assignmentKind: string | null, confidence: number | null, runnerUp: unknown = null) =>
    chipOf({ assignmentKind, confidence, runnerUp }, 'Ada', 'Microphone', speakers, true);
  it.each([
    ['manual', 0.7, 'Confirmed by you', 'good', { kind: 'score', confidence: 0.7 }],
    ['manual', null, 'Assigned by you', 'good', { kind: 'text', text: 'You manually assigned this line to Ada.' }],
    ['locked', null, 'Locked', 'calm', { kind: 'text', text: 'Microphone is locked to Ada as its only member, so every line on it is theirs.' }],
    ['locked', 0.3, 'Locked', 'calm', { kind: 'text', text: 'Microphone is locked to its roster, so this went to Ada, who it would have matched anyway.' }],
    ['locked', 0, 'Locked', 'warn', { kind: 'text', text: "Microphone is locked to its roster, so this went to the nearest member, Ada. The voice didn't clear the match bar on its own; reassign if it's wrong." }],
    ['default', null, 'Assigned', 'calm', { kind: 'text', text: "Attributed to Ada without a voice match. Reassign if it's wrong." }],
    ['tentative', 0.5, 'Maybe', 'warn', { kind: 'text', text: 'Attributed to Ada automatically. No confidence score was recorded for this line.' }],
    ['matched', 0.5, 'Auto-matched', 'calm', { kind: 'score', confidence: 0.5 }],
    [null, null, null, null, null],
  ])('%s with confidence %s', (kind, conf, text, tone, explanation) => {
    const c = chip(kind, conf);
    if (text === null) expect(c).toBeNull();
    else expect(c).toEqual({ text, tone, explanation });
  });

  it('warns when the runner-up is close and has a first name', () => {
    expect(chip('matched', 0.5, { speakerId: 'b', margin: 0.1 })?.tone).toBe('warn');
    expect(chip('matched', 0.5, { speakerId: 'b', margin: 0.14 })?.tone).toBe('calm');
    expect(chip('matched', 0.5, { speakerId: 'nobody', margin: 0.01 })?.tone).toBe('calm');
  });

  it('shows no chip without a current speaker', () => {
    expect(chipOf({ assignmentKind: 'manual', confidence: 1, runnerUp: null }, null, 'Microphone', speakers, false)).toBeNull();
  });
});

describe('confirmation wording', () => {
  const guard = { movingFromConfirmed: false, acousticMismatch: false, cascadeCount: 0, cascadeToTarget: 0, seedsVoice: false, targetRemoved: false };
  const names = { target: 'Bob', targetIsUser: false, current: 'Ada', currentIsUser: false };
  it.each([
    [{ targetRemoved: true }, names, ['You removed Bob from this meeting. Assigning adds them back.']],
    [{ targetRemoved: true }, { ...names, targetIsUser: true }, ['You removed yourself from this meeting. Assigning adds you back.']],
    [{ movingFromConfirmed: true }, { ...names, currentIsUser: true }, ['You confirmed this line as you.']],
    [{ movingFromConfirmed: true }, { ...names, current: null }, ['You confirmed this line as the current speaker.']],
    [{ acousticMismatch: true }, names, ["This doesn't sound much like Bob."]],
    [{ cascadeCount: 3, cascadeToTarget: 1 }, names, ['1 other line will also move to Bob, and 2 more will change attribution.']],
    [{ cascadeCount: 2, cascadeToTarget: 2 }, names, ['2 other lines will also move to Bob.']],
    [{ cascadeCount: 1 }, names, ['1 other line will change attribution.']],
  ])('%o', (g, n, warnings) => expect(confirmationText({ ...guard, ...g }, n).warnings).toEqual(warnings));

  it('asks by name and tells of a voice it will learn', () => {
    expect(confirmationText({ ...guard, seedsVoice: true }, { ...names, targetIsUser: true })).toMatchObject({
      title: 'Before you reassign',
      question: 'Move this line to you?',
      info: 'vorma will learn your voice from this line.',
    });
    expect(confirmationText({ ...guard, seedsVoice: true }, { ...names, target: null }).info).toBe("vorma will learn this speaker's voice from this line.");
  });
});

describe('palette list', () => {
  const speakers = [
    { id: 'ada', label: 'Ada' },
    { id: 'bob', label: 'Bob' },
    { id: 'cy', label: 'Cy' },
    { id: 'dee', label: 'Dee' },
    { id: 'x', label: null },
  ];
  const input = (over: Partial<ListInput> = {}): ListInput => ({
    speakers,
    meetingIds: new Set(['ada', 'cy']),
    currentId: null,
    query: '',
    ranking: ranking([]),
    runnerUpId: null,
    userId: null,
    lineSeconds: 4,
    ...over,
  });
  const keys = (over: Partial<ListInput>) => paletteList(input(over)).entries.map((e) => e.key);

  it('puts close voices first by distance, then the meeting, then everyone else', () => {
    const list = paletteList(input({ ranking: ranking([['dee', 0.3], ['bob', 0.1], ['ada', 0.3], ['cy', 0.5]]) }));
    expect(list.entries.map((e) => e.key)).toEqual(['bob', 'ada', 'dee', 'cy', 'x']);
    expect(list.showSections).toBe(true);
    expect(list.meetingHeading).toBe('Also in this meeting');
    expect(list.entries.slice(0, 3).map((e) => e.type === 'speaker' && e.tags.map((t) => t.text))).toEqual([
      ['closest', 'not in meeting'],
      [],
      ['not in meeting'],
    ]);
  });

  it('ranks nothing at 0.47: rows in label order, no suggestions', () => {
    const list = paletteList(input({ ranking: ranking([['bob', 0.47]]) }));
    expect(list.entries.map((e) => e.key)).toEqual(['ada', 'cy', 'bob', 'dee', 'x']);
    expect(list.entries.every((e) => e.type !== 'speaker' || e.group !== 'suggestions')).toBe(true);
  });

  it('falls back to the runner-up, but not without references or when it is the current speaker', () => {
    expect(keys({ runnerUpId: 'dee' })[0]).toBe('dee');
    expect(keys({ runnerUpId: 'dee', ranking: ranking([], 'no-references') })[0]).toBe('ada');
    expect(keys({ runnerUpId: 'dee', currentId: 'dee' })[0]).toBe('ada');
  });

  it.each([
    ['ADA', 1, false, false],
    ['ad', 1, true, false],
    ['Zed', 0, true, false],
  ])('query %s: %i matches, create %s', (query, count, create) => {
    const list = paletteList(input({ query, currentId: null }));
    expect(list.matchCount).toBe(count);
    expect(list.entries.some((e) => e.type === 'create')).toBe(create);
    expect(list.entries.some((e) => e.type === 'rename')).toBe(false);
  });

  it('offers rename only with a current speaker, and says when only create is left', () => {
    const list = paletteList(input({ query: ' Zed ', currentId: 'ada' }));
    expect(list.entries.map((e) => e.key)).toEqual(['create', 'rename']);
    expect(list.createOnlyNote).toBe('No one here matches “Zed”. Create them below.');
  });

  it('marks removed people and voice prints of the meeting', () => {
    const list = paletteList(
      input({
        ranking: ranking([], 'references', ['cy']),
        userId: 'ada',
        lineSeconds: 7,
        meetingIds: new Set(['ada', 'cy', 'bob']),
        voicePrints: { withPrint: new Set(['bob']), learned: new Set(['cy']) },
      }),
    );
    const byKey = Object.fromEntries(list.entries.map((e) => [e.key, e]));
    expect(byKey.cy).toMatchObject({ tags: [{ text: 'removed', tooltip: 'Removed from this meeting. Assigning adds them back.' }], voiceMark: { mark: 'learned' } });
    expect(byKey.ada).toMatchObject({ voiceMark: null });
    expect(byKey.bob).toMatchObject({ voiceMark: null });
    expect(paletteList(input({ userId: null, lineSeconds: 6.9, voicePrints: { withPrint: new Set(), learned: new Set() } })).entries[0]).toMatchObject({
      voiceMark: { mark: 'muted', seed: 'tooShort' },
    });
  });

  it.each([
    ['', [], 'No people yet'],
    ['Ada', [{ id: 'ada', label: 'Ada' }], null],
  ])('empty state for %j', (query, list, title) => {
    expect(paletteList(input({ speakers: list, query })).empty?.title ?? null).toBe(title);
  });
});

describe('SpeakerPalette', () => {
  const speakers = [
    { id: 'ada', label: 'Ada', color: 1 },
    { id: 'bob', label: 'Bob', color: 2 },
    { id: 'cy', label: 'Cy', color: 3 },
  ];
  const line = (over: Partial<PaletteLine> = {}): PaletteLine => ({
    id: 'seg1',
    source: 'mic',
    text: 'Hello there',
    startTime: 0,
    endTime: 5,
    assignmentKind: 'matched',
    confidence: 0.5,
    runnerUp: null,
    ...over,
  });
  function open(over: Partial<SpeakerPaletteProps> = {}) {
    const ops = { onAssign: vi.fn(), onCreate: vi.fn(), onRename: vi.fn(), onUnassign: vi.fn(), onClose: vi.fn() };
    const props: SpeakerPaletteProps = {
      speakers,
      line: line(),
      meetingSpeakerIds: ['ada', 'bob'],
      currentSpeakerId: 'ada',
      attribution: { rank: async () => ({ speakers: [], basis: 'references', removedSpeakerIds: [] }), preview: async () => ({}) },
      ...ops,
      ...over,
    };
    render(<SpeakerPalette {...props} />);
    return ops;
  }
  const search = () => screen.getByRole('textbox');
  const key = (k: string) => fireEvent.keyDown(search(), { key: k });
  const selected = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.getAttribute('aria-label');

  it('on a line without voice or speaker says so and suggests no one', async () => {
    open({ currentSpeakerId: null, line: line({ assignmentKind: null }), attribution: { rank: async () => ({ speakers: [{ speakerId: 'cy', distance: 0.1 }], basis: 'no-embedding', removedSpeakerIds: [] }) } });
    await act(settle);
    expect(screen.getByText('This line has no voice to match.')).toBeTruthy();
    expect(screen.queryByText('Suggestions')).toBeNull();
  });

  it('asks before moving a line the user assigned, and Cancel returns to the same query and selection', async () => {
    const ops = open({ line: line({ assignmentKind: 'manual' }), attribution: { preview: async () => ({ targetDistance: 0.1 }) } });
    fireEvent.change(search(), { target: { value: 'b' } });
    key('Enter');
    await act(settle);
    expect(screen.getByText('Move this line to Bob?')).toBeTruthy();
    expect(screen.getByText('You confirmed this line as Ada.')).toBeTruthy();
    expect(ops.onAssign).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Cancel'));
    expect((search() as HTMLInputElement).value).toBe('b');
    expect(selected()).toBe('Bob');
    key('Enter');
    await act(settle);
    fireEvent.click(screen.getByText('Reassign anyway'));
    expect(ops.onAssign).toHaveBeenCalledWith('bob');
    expect(ops.onClose).toHaveBeenCalled();
  });

  it('assigns at once when the preview finds nothing to undo', async () => {
    const ops = open({ attribution: { preview: async () => ({ targetDistance: 0.2, willSeedVoiceRef: true }) } });
    key('ArrowDown');
    key('Enter');
    await act(settle);
    expect(ops.onAssign).toHaveBeenCalledWith('bob');
  });

  it('ignores a second pick while the first preview is pending', async () => {
    const answer = deferred();
    const preview = vi.fn(() => answer.promise);
    const ops = open({ attribution: { preview } });
    key('ArrowDown');
    key('Enter');
    key('Enter');
    expect(preview).toHaveBeenCalledTimes(1);
    answer.resolve({});
    await act(settle);
    expect(ops.onAssign).toHaveBeenCalledTimes(1);
  });

  it('creates a person for a matched line without asking; a hand-assigned one asks', async () => {
    const ops = open();
    fireEvent.change(search(), { target: { value: 'Dana' } });
    key('Enter');
    expect(ops.onCreate).toHaveBeenCalledWith('Dana');
    cleanup();
    const again = open({ line: line({ assignmentKind: 'manual', endTime: 8 }) });
    fireEvent.change(search(), { target: { value: 'Dana' } });
    key('Enter');
    expect(again.onCreate).not.toHaveBeenCalled();
    expect(screen.getByText('vorma will learn Dana\'s voice from this line.')).toBeTruthy();
  });

  it('offers neither create nor rename for an existing name in another case', () => {
    open();
    fireEvent.change(search(), { target: { value: 'bOB' } });
    expect(screen.queryByText(/Create “/)).toBeNull();
    expect(screen.queryByText(/Rename “/)).toBeNull();
  });

  it('renames the current speaker to the trimmed query', () => {
    const ops = open();
    fireEvent.change(search(), { target: { value: ' Ada King ' } });
    fireEvent.click(screen.getByText('Rename “Ada” to “Ada King”'));
    expect(ops.onRename).toHaveBeenCalledWith('ada', 'Ada King');
  });

  it('starts on the current speaker, moves without wrapping, closes on Escape', () => {
    const ops = open({ currentSpeakerId: 'bob' });
    expect(selected()).toBe('Bob');
    key('ArrowDown');
    key('ArrowDown');
    key('ArrowDown');
    expect(selected()).toBe('Cy');
    key('Escape');
    expect(ops.onClose).toHaveBeenCalled();
  });

  it('asks before re-adding a removed person even without a preview', async () => {
    const ops = open({ currentSpeakerId: null, attribution: { rank: async () => ({ speakers: [], basis: 'references', removedSpeakerIds: ['bob'] }) } });
    await act(settle);
    fireEvent.click(screen.getByRole('option', { name: 'Bob' }));
    await act(settle);
    expect(screen.getByText('You removed Bob from this meeting. Assigning adds them back.')).toBeTruthy();
    expect(ops.onAssign).not.toHaveBeenCalled();
  });

  it('unassigns and closes from the header, but not on a live line', () => {
    const ops = open();
    fireEvent.click(screen.getByText('Unassign'));
    expect(ops.onUnassign).toHaveBeenCalled();
    expect(ops.onClose).toHaveBeenCalled();
    cleanup();
    open({ line: line({ state: 'pending' }) });
    expect(screen.queryByText('Unassign')).toBeNull();
  });
});

describe('palette commands', () => {
  it('creates then assigns the new speaker; each failure is logged with its step', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = meetingPage({ db_create_speaker: { id: 'new1', label: 'Dana' }, db_rename_speaker: refusal('locked'), db_reassign_segment_speaker: null, db_note_segment_tap: null });
    const commands = paletteCommands(r.bridge);
    commands.create('seg1', 'Dana');
    commands.rename('ada', 'Ada K');
    commands.noteTap('seg1');
    await settle();
    expect(r.callsOf('db_reassign_segment_speaker')).toEqual([{ segmentId: 'seg1', speakerId: 'new1' }]);
    expect(r.callsOf('db_note_segment_tap')).toEqual([{ segmentId: 'seg1' }]);
    expect(error).toHaveBeenCalledWith('[useSpeakerPalette] rename failed:', 'locked');
    r.answers.db_reassign_segment_speaker = refusal('gone');
    r.answers.db_unassign_segment_speaker = refusal('gone');
    r.answers.db_create_speaker = refusal('disk');
    commands.assign('seg1', 'bob');
    commands.unassign('seg1');
    commands.create('seg1', 'X');
    await settle();
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      '[useSpeakerPalette] rename failed:',
      '[useSpeakerPalette] reassign failed:',
      '[useSpeakerPalette] unassign failed:',
      '[useSpeakerPalette] create + assign failed:',
    ]);
  });
});
