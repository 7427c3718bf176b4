import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { settle } from '../../../stores/testing/fakeBackend';
import { useSettingsStore } from '../../../stores/settingsStore';
import { flush, meetingPage } from '../testing/meetingPage';
import { ActionsTab, waitLine } from './ActionsTab';
import { assignEntries } from './assignEntries';
import { actionPointOperations, groupActionPoints, readActionPoint, type ActionPoint } from './useActionPoints';

const point = (id: string, fields: Partial<ActionPoint> = {}): ActionPoint => ({
  id,
  description: `Task ${id}`,
  status: 'open',
  assigneeSpeakerId: null,
  assigneeNameRaw: null,
  ...fields,
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useSettingsStore.setState({ settings: null });
});

function opsRig(answers: Record<string, unknown> = {}) {
  const r = meetingPage({ db_update_action_point: null, db_delete_action_point: null, db_create_action_point: null, ...answers }, { live: {} });
  return r;
}

describe('action point operations', () => {
  const suggestions = [point('s1', { status: 'suggested' }), point('s2', { status: 'suggested' })];
  const full = (fields: object) => ({ id: 'a1', description: null, status: null, assigneeSpeakerId: null, clearAssignee: false, ...fields });

  it.each([
    ['setStatus', (o: Ops) => o.setStatus('a1', 'done'), [full({ status: 'done' })]],
    ['setDescription trims', (o: Ops) => o.setDescription('a1', '  Call Bo  '), [full({ description: 'Call Bo' })]],
    ['setDescription of blank sends nothing', (o: Ops) => o.setDescription('a1', '   '), []],
    ['setAssignee', (o: Ops) => o.setAssignee('a1', 'sp1'), [full({ assigneeSpeakerId: 'sp1' })]],
    ['setAssignee to none clears', (o: Ops) => o.setAssignee('a1', null), [full({ clearAssignee: true })]],
    ['acceptSuggestion', (o: Ops) => o.acceptSuggestion('a1'), [full({ status: 'open' })]],
  ])('%s sends all five fields', async (_name, run, expected) => {
    const r = opsRig();
    run(actionPointOperations(r.bridge, 'm1', () => suggestions));
    await settle();
    expect(r.callsOf('db_update_action_point')).toEqual(expected);
  });

  it('accepting with an assignee assigns first, then opens', async () => {
    const r = opsRig();
    actionPointOperations(r.bridge, 'm1', () => suggestions).acceptSuggestionWithAssignee('a1', 'sp1');
    await settle();
    expect(r.callsOf('db_update_action_point')).toEqual([full({ assigneeSpeakerId: 'sp1' }), full({ status: 'open' })]);
  });

  it('a failed assignment skips the acceptance and is logged', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = opsRig({ db_update_action_point: new Error('locked') });
    actionPointOperations(r.bridge, 'm1', () => suggestions).acceptSuggestionWithAssignee('a1', 'sp1');
    await settle();
    expect(r.callsOf('db_update_action_point')).toHaveLength(1);
    expect(log).toHaveBeenCalledWith('[useActionPoints] acceptSuggestionWithAssignee failed', expect.any(Error));
  });

  it('creates, removes and answers every suggestion at once', async () => {
    const r = opsRig();
    const ops = actionPointOperations(r.bridge, 'm1', () => suggestions);
    ops.create('Send notes', null);
    ops.acceptAllSuggestions();
    ops.dismissAllSuggestions();
    ops.dismissSuggestion('x');
    await settle();
    expect(r.callsOf('db_create_action_point')).toEqual([{ meetingId: 'm1', description: 'Send notes', assigneeSpeakerId: null }]);
    expect(r.callsOf('db_update_action_point').map((a) => [a!.id, a!.status])).toEqual([
      ['s1', 'open'],
      ['s2', 'open'],
    ]);
    expect(r.callsOf('db_delete_action_point')).toEqual([{ id: 's1' }, { id: 's2' }, { id: 'x' }]);
  });

  it('groups keep the list order; unknown statuses count as open', () => {
    const rows = [
      { id: 'a', status: 'done' },
      { id: 'b', status: 'suggested' },
      { id: 'c', status: 'weird' },
      { id: 'd', status: 'open' },
    ].map(readActionPoint);
    const g = groupActionPoints(rows);
    expect([g.suggested, g.open, g.done].map((list) => list.map((p) => p.id))).toEqual([['b'], ['c', 'd'], ['a']]);
  });
});

type Ops = ReturnType<typeof actionPointOperations>;

describe('wait line', () => {
  it.each([
    ['onCall', true, true, 'Chapters and action points will be added when your call ends.'],
    ['meetingSoon', true, false, 'Chapters are waiting for your scheduled meeting.'],
    ['afterCall', false, true, 'Action points will be added in a moment.'],
    ['onCall', false, false, null],
    [null, true, true, null],
  ] as const)('%s (chapters %s, action points %s)', (reason, chapters, actions, text) => {
    expect(waitLine(reason, chapters, actions)).toBe(text);
  });
});

describe('assign entries', () => {
  const people = [
    { id: 'a', label: 'Ana', color: 1 },
    { id: 'b', label: 'Bo', color: 2 },
    { id: 'c', label: null, color: 3 },
  ];
  it('lists participants first and offers "Unassign" only while the query is empty', () => {
    const all = assignEntries(people, new Set(['b']), '', true);
    expect(all.entries.map((e) => e.key)).toEqual(['b', 'a', 'c', '__unassign__']);
    expect(all.showGroups).toBe(true);
    const some = assignEntries(people, new Set(['b']), ' an ', true);
    expect(some.entries.map((e) => e.key)).toEqual(['a']);
    expect(some.showGroups).toBe(false);
    expect(assignEntries(people, new Set(), 'zed', true).entries).toEqual([]);
  });
});

describe('ActionsTab', () => {
  function mountTab(list: object[], answers: Record<string, unknown> = {}) {
    const r = meetingPage({
      db_list_action_points_for_meeting: list,
      db_list_meeting_participants: [{ id: 'sp1', label: 'Ana', color: 1 }],
      db_list_speakers: [
        { id: 'sp1', label: 'Ana', color: 1 },
        { id: 'sp2', label: 'Bo', color: 2 },
      ],
      db_update_action_point: null,
      db_delete_action_point: null,
      db_create_action_point: null,
      llm_get_in_flight_content: null,
      llm_is_summary_queued: null,
      ...answers,
    }, { live: {} });
    const view = render(<ActionsTab meetingId="m1" />, { wrapper: r.wrapper });
    return { ...r, view };
  }

  it('deletes an item whose description is cleared, and restores the text on Escape', async () => {
    const r = mountTab([point('a1', { description: 'Call legal' }), point('a2', { description: 'Book room' })]);
    await act(settle);
    const [first, second] = screen.getAllByLabelText('Action') as HTMLTextAreaElement[];
    fireEvent.focus(first!);
    fireEvent.change(first!, { target: { value: '   ' } });
    fireEvent.blur(first!);
    fireEvent.focus(second!);
    fireEvent.change(second!, { target: { value: 'Book a bigger room' } });
    fireEvent.keyDown(second!, { key: 'Escape' });
    fireEvent.blur(second!);
    await act(settle);
    expect(r.callsOf('db_delete_action_point')).toEqual([{ id: 'a1' }]);
    expect(r.callsOf('db_update_action_point')).toEqual([]);
    expect(second!.value).toBe('Book room');
  });

  it('adds the composer text as an open item on Enter', async () => {
    const r = mountTab([]);
    await act(settle);
    const composer = screen.getByPlaceholderText('Add an action…');
    fireEvent.change(composer, { target: { value: '  Send deck ' } });
    fireEvent.keyDown(composer, { key: 'Enter' });
    await act(settle);
    expect(r.callsOf('db_create_action_point')).toEqual([{ meetingId: 'm1', description: 'Send deck', assigneeSpeakerId: null }]);
    expect((composer as HTMLTextAreaElement).value).toBe('');
  });

  it('shows placeholder rows while the model streams, and the real tray once a suggestion is stored', async () => {
    const r = mountTab([]);
    await act(settle);
    act(() => r.emit('llm:started', { meetingId: 'm1', metadataOnly: true }));
    expect(screen.getAllByTestId('suggestion-placeholder')).toHaveLength(4);
    r.answers.db_list_action_points_for_meeting = [point('s1', { status: 'suggested', description: 'Follow up' })];
    await act(async () => {
      await r.client.invalidateQueries({ queryKey: ['actionPoints'] });
      await settle();
    });
    expect(screen.queryByTestId('suggestion-placeholder')).toBeNull();
    expect(screen.getByText('AI suggested')).toBeTruthy();
  });

  it('shows an assignee outside the meeting as the guessed name, or as unassigned', async () => {
    mountTab([
      point('a1', { assigneeSpeakerId: 'gone', assigneeNameRaw: 'Sam' }),
      point('a2', { assigneeSpeakerId: 'gone' }),
      point('a3', { assigneeSpeakerId: 'sp1' }),
    ]);
    await act(settle);
    expect(screen.getByLabelText('LLM guessed "Sam". Click to assign')).toBeTruthy();
    expect(screen.getByLabelText('Assign to someone')).toBeTruthy();
    expect(screen.getByLabelText('Assigned to Ana · click to change')).toBeTruthy();
  });

  it('assigning a person to a suggestion accepts it with that assignee', async () => {
    const r = mountTab([point('s1', { status: 'suggested' })]);
    await act(settle);
    fireEvent.click(within(screen.getByTestId('suggestion-row')).getByLabelText('Assign to someone'));
    await act(flush);
    const palette = screen.getByRole('dialog', { name: 'Assign action' });
    expect(within(palette).getByText('In this meeting')).toBeTruthy();
    expect(within(palette).queryByText('Unassign')).toBeNull();
    fireEvent.click(within(palette).getByText('Bo'));
    await act(settle);
    expect(r.callsOf('db_update_action_point').map((a) => [a!.assigneeSpeakerId, a!.status])).toEqual([
      ['sp2', null],
      [null, 'open'],
    ]);
    expect(screen.queryByRole('dialog', { name: 'Assign action' })).toBeNull();
  });

  it('the palette starts on the current assignee, moves by keyboard and picks with Enter', async () => {
    const r = mountTab([point('a1', { assigneeSpeakerId: 'sp1' })]);
    await act(settle);
    fireEvent.click(screen.getByLabelText('Assigned to Ana · click to change'));
    await act(flush);
    const palette = screen.getByRole('dialog', { name: 'Assign action' });
    const selected = () => within(palette).getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')?.lastElementChild?.textContent;
    expect(selected()).toBe('Ana');
    expect(within(palette).getByText('Unassign')).toBeTruthy();
    fireEvent.keyDown(palette, { key: 'ArrowDown' });
    expect(selected()).toBe('Bo');
    fireEvent.keyDown(palette, { key: 'ArrowDown' });
    fireEvent.keyDown(palette, { key: 'ArrowDown' });
    expect(selected()).toBe('Unassign');
    fireEvent.keyDown(palette, { key: 'Enter' });
    await act(settle);
    expect(r.callsOf('db_update_action_point')).toEqual([
      { id: 'a1', description: null, status: null, assigneeSpeakerId: null, clearAssignee: true },
    ]);
  });

  it('keeps the wait line away while both generation settings are off', async () => {
    useSettingsStore.setState({ settings: { generateChapters: false, generateActionPoints: false } });
    mountTab([], { llm_is_summary_queued: 'onCall' });
    await act(settle);
    expect(screen.queryByText(/when your call ends/)).toBeNull();
    act(() => useSettingsStore.setState({ settings: { generateChapters: true, generateActionPoints: false } }));
    expect(screen.getByText('Chapters will be added when your call ends.')).toBeTruthy();
  });
});

