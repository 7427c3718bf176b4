import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useNavigationStore } from '../../../stores/navigationStore';
import { meetingRow } from '../testing/fixtures';
import { type Answer, flush, meetingPage } from '../testing/meetingPage';
import { FindOrCreatePicker, pickerRows } from './FindOrCreatePicker';
import { RelatedMeetingsSection, openActionsText } from './RelatedMeetingsSection';
import { useMeetingTags } from '../../../components/tags';
import { TagsSection } from './TagsSection';
import { relatedEntry, useRelatedMeetings, type RelatedMeetings } from './useRelatedMeetings';

const tags = [
  { id: 't1', name: 'project' },
  { id: 't2', name: 'Sales' },
];
const nameOf = (t: { id: string; name: string }) => t.name;

beforeEach(() => useNavigationStore.setState(useNavigationStore.getInitialState()));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('find-or-create picker', () => {
  it.each([
    ['', ['project', 'Sales'], false],
    ['  PRO ', ['project'], true],
    ['sales', ['Sales'], false],
    ['zzz', [], true],
  ])('query %j offers %o, create row %s', (query, rows, create) => {
    const out = pickerRows(tags, nameOf, query);
    expect(out.rows.map(nameOf)).toEqual(rows);
    expect(out.offerCreate).toBe(create);
  });

  const picker = () => {
    const handlers = { onPickExisting: vi.fn(), onCreateNew: vi.fn(), onCancel: vi.fn() };
    render(
      <FindOrCreatePicker candidates={tags} idOf={(t) => t.id} searchTextOf={nameOf} renderRow={(t) => t.name} {...handlers} />,
    );
    return { ...handlers, field: screen.getByRole('textbox') };
  };

  it('Enter on "pro" creates a tag "pro" although "project" exists', () => {
    const p = picker();
    fireEvent.change(p.field, { target: { value: ' pro ' } });
    expect(screen.getByRole('option', { name: 'Create “pro”' })).toBeTruthy();
    fireEvent.keyDown(p.field, { key: 'Enter' });
    expect(p.onCreateNew).toHaveBeenCalledWith('pro');
    expect(p.onPickExisting).not.toHaveBeenCalled();
  });

  it('Enter on an empty query picks the first offered tag; Escape cancels', () => {
    const p = picker();
    expect(document.activeElement).toBe(p.field);
    fireEvent.keyDown(p.field, { key: 'Enter' });
    expect(p.onPickExisting).toHaveBeenCalledWith('t1');
    fireEvent.keyDown(p.field, { key: 'Escape' });
    expect(p.onCancel).toHaveBeenCalledTimes(1);
  });

  it('leaving the field cancels unless the focus moves into the list; a row press keeps the focus', () => {
    const p = picker();
    const row = screen.getByRole('option', { name: 'Sales' });
    expect(fireEvent.mouseDown(row)).toBe(false);
    fireEvent.blur(p.field, { relatedTarget: row });
    expect(p.onCancel).not.toHaveBeenCalled();
    fireEvent.blur(p.field, { relatedTarget: document.body });
    expect(p.onCancel).toHaveBeenCalledTimes(1);
    expect(p.field.getAttribute('autocomplete')).toBe('off');
    expect(p.field.getAttribute('spellcheck')).toBe('false');
  });
});

describe('related meetings', () => {
  const row = (id: string, over: Record<string, unknown> = {}) => ({
    id,
    title: `Meeting ${id}`,
    startedAt: 1_700_000_000,
    endedAt: 1_700_000_000 + 1500,
    state: 'ended',
    openActionCount: 0,
    participants: [],
    ...over,
  });

  it.each([
    [row('a', { title: null, endedAt: null }), { title: 'Untitled meeting', durationSecs: 0 }],
    [row('b', { endedAt: 1_699_999_000 }), { durationSecs: 0 }],
    [row('c', { state: 'scheduled' }), { upcoming: true, live: false }],
    [row('d', { state: 'restarting' }), { upcoming: false, live: true }],
  ])('entry of %o', (r, expected) => expect(relatedEntry(r)).toMatchObject(expected));

  it.each([
    [1, '1 open action'],
    [3, '3 open actions'],
  ])('%i reads %s', (n, text) => expect(openActionsText(n)).toBe(text));

  const section = (related: RelatedMeetings) => {
    const onSelectSpeaker = vi.fn();
    render(<RelatedMeetingsSection related={related} onSelectSpeaker={onSelectSpeaker} />);
    return onSelectSpeaker;
  };
  const titles = () => screen.getAllByTestId('related-row').map((r) => r.textContent);

  it('lists later meetings newest on top above the divider, then the earlier ones', () => {
    section({ later: [relatedEntry(row('l1')), relatedEntry(row('l2', { state: 'recording' }))], earlier: [relatedEntry(row('e1'))] });
    const items = Array.from(screen.getByRole('region', { name: 'Related meetings' }).children).map(
      (el) => el.getAttribute('data-testid') ?? el.tagName,
    );
    expect(items).toEqual(['H3', 'related-row', 'related-row', 'related-divider', 'related-row']);
    expect(titles()[0]).toContain('Meeting l2');
    expect(titles()[0]).toMatch(/live$/);
    expect(titles()[2]).toMatch(/25m$/);
  });

  it('has no divider with only earlier meetings; a row opens its meeting and an avatar its person', () => {
    const onSelectSpeaker = section({
      later: [],
      earlier: [relatedEntry(row('e1', { participants: [{ id: 'p1', label: 'Ann', color: 1 }, { id: 'p2', label: 'Bo', color: 2 }, { id: 'p3', label: 'Cy', color: 3 }, { id: 'p4', label: 'Di', color: 4 }] }))],
    });
    expect(screen.queryByTestId('related-divider')).toBeNull();
    expect(screen.getAllByRole('button', { name: /^Open / })).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'Open Ann' }));
    expect(onSelectSpeaker).toHaveBeenCalledWith('p1');
    expect(useNavigationStore.getState().view).toEqual({ kind: 'home' });
    fireEvent.keyDown(screen.getByTestId('related-row'), { key: 'Enter' });
    expect(useNavigationStore.getState().view).toEqual({ kind: 'meeting', meetingId: 'e1' });
  });

  function Related({ meeting }: { meeting: ReturnType<typeof meetingRow> }) {
    const related = useRelatedMeetings(meeting);
    return <span data-testid="related">{related ? `${related.later.length}/${related.earlier.length}` : 'none'}</span>;
  }
  const mount = async (meeting: ReturnType<typeof meetingRow>, answers: Record<string, Answer>) => {
    const page = meetingPage(answers);
    render(page.wrap(<Related meeting={meeting} />));
    await act(flush);
    return page;
  };

  it('a meeting outside a series sends no series request', async () => {
    const page = await mount(meetingRow(), {});
    expect(page.callsOf('db_fetch_series_history')).toHaveLength(0);
    expect(screen.getByTestId('related').textContent).toBe('none');
  });

  it('a failed fetch is logged and shows nothing; an empty answer shows nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mount(meetingRow({ recurringSeriesId: 's1' }), { db_fetch_series_history: new Error('boom') });
    expect(screen.getByTestId('related').textContent).toBe('none');
    expect(log).toHaveBeenCalledWith('[useRelatedMeetings] fetch failed:', expect.any(Error));
    cleanup();
    await mount(meetingRow({ recurringSeriesId: 's1' }), { db_fetch_series_history: { earlier: [], later: [] } });
    expect(screen.getByTestId('related').textContent).toBe('none');
    cleanup();
    const page = await mount(meetingRow({ recurringSeriesId: 's1' }), { db_fetch_series_history: { earlier: [row('e')], later: [] } });
    expect(screen.getByTestId('related').textContent).toBe('0/1');
    expect(page.callsOf('db_fetch_series_history')[0]).toEqual({ meetingId: 'm1' });
  });
});

describe('tags section', () => {
  function Tags() {
    return <TagsSection tags={useMeetingTags('m1')} />;
  }
  const mount = async (answers: Record<string, Answer>) => {
    const page = meetingPage({
      db_list_tags: tags,
      db_list_meeting_tags: [tags[1]],
      db_add_meeting_tag: null,
      db_remove_meeting_tag: null,
      db_create_tag: (args: Record<string, unknown>) => ({ id: 't9', name: args.name }),
      ...answers,
    });
    render(page.wrap(<Tags />));
    await act(flush);
    return page;
  };
  const chips = () => screen.getAllByTestId('tag-chip').map((c) => c.textContent);

  it('removes a tag from the meeting at once', async () => {
    const page = await mount({});
    expect(chips()).toEqual(['Sales']);
    fireEvent.click(screen.getByRole('button', { name: 'Remove tag' }));
    await act(flush);
    expect(page.callsOf('db_remove_meeting_tag')[0]).toEqual({ meetingId: 'm1', tagId: 't2' });
    expect(screen.queryAllByTestId('tag-chip')).toHaveLength(0);
  });

  it('offers only the tags the meeting lacks and adds the one picked', async () => {
    const page = await mount({});
    fireEvent.click(screen.getByRole('button', { name: '+ Add tag' }));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['project']);
    fireEvent.click(screen.getByRole('option', { name: 'project' }));
    await act(flush);
    expect(page.callsOf('db_add_meeting_tag')[0]).toEqual({ meetingId: 'm1', tagId: 't1' });
    expect(screen.queryByRole('textbox')).toBeNull();
  });

  it('creates a new tag and adds it', async () => {
    const page = await mount({});
    fireEvent.click(screen.getByRole('button', { name: '+ Add tag' }));
    const field = screen.getByRole('textbox');
    fireEvent.change(field, { target: { value: 'Roadmap' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await act(flush);
    expect(page.callsOf('db_create_tag')[0]).toEqual({ name: 'Roadmap' });
    expect(page.callsOf('db_add_meeting_tag')[0]).toEqual({ meetingId: 'm1', tagId: 't9' });
    expect(chips()).toContain('Roadmap');
  });

  it('a failed change is logged and the meeting’s tags are read again', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = await mount({ db_remove_meeting_tag: new Error('locked') });
    const reads = page.callsOf('db_list_meeting_tags').length;
    fireEvent.click(screen.getByRole('button', { name: 'Remove tag' }));
    await act(flush);
    expect(log).toHaveBeenCalledWith('[useMeetingTags] removeTag failed:', expect.any(Error));
    expect(page.callsOf('db_list_meeting_tags').length).toBe(reads + 1);
    expect(chips()).toEqual(['Sales']);
  });
});
