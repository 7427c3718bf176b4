import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { flush, renderInPage } from '../../views/meeting/testing/meetingPage';
import { Checklist } from './Checklist';
import { checklistRows, wrapIndex } from './checklistRows';
import { MeetingTagPopover } from './MeetingTagPopover';

afterEach(cleanup);

const names = ['alpha', 'beta', 'gamma', 'alphabet'];

describe('checklist rows', () => {
  const rows = (query: string, selected: string[]) =>
    checklistRows(names, query, (n) => selected.includes(n), (n) => n).rows;

  it.each([
    ['no text keeps every item in order', '', ['gamma'], names],
    ['text shows the matching items', '  ALPHA ', [], ['alpha', 'alphabet']],
    ['a selected item that does not match stays on top', 'alp', ['gamma'], ['gamma', 'alpha', 'alphabet']],
    ['a selected item that matches stays in its place', 'alp', ['alphabet'], ['alpha', 'alphabet']],
    ['nothing matches but the selection', 'zzz', ['beta'], ['beta']],
  ])('%s', (_name, query, selected, expected) => expect(rows(query, selected)).toEqual(expected));

  it.each([
    ['Arrow Up on the first row goes to the last', 0, -1, 4, 3],
    ['Arrow Down on the last row goes to the first', 3, 1, 4, 0],
    ['a step inside the list', 1, 1, 4, 2],
    ['an empty list stays at 0', 0, 1, 0, 0],
  ])('%s', (_name, index, step, count, expected) => expect(wrapIndex(index, step, count)).toBe(expected));
});

function Harness({ items = names, initial = [] as string[] }: { items?: string[]; initial?: string[] }) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set(initial));
  return (
    <Checklist<string>
      items={items}
      idOf={(n) => n}
      searchTextOf={(n) => n}
      renderItem={(n) => <span>{n}</span>}
      selectedIds={selected}
      onToggle={(id) =>
        setSelected((old) => {
          const next = new Set(old);
          if (!next.delete(id)) next.add(id);
          return next;
        })
      }
      placeholder="Search tags"
      noMatchText="No tags match."
      emptyText="Add tags from a recording"
      label="Tags"
    />
  );
}

const highlighted = () => screen.getAllByRole('option').findIndex((o) => o.hasAttribute('data-highlighted'));
const selectedNames = () => screen.getAllByRole('option').filter((o) => o.getAttribute('aria-selected') === 'true').map((o) => o.textContent);

describe('Checklist', () => {
  it('focuses the search, wraps the highlight with the arrows and toggles with Enter', () => {
    render(<Harness />);
    const search = screen.getByPlaceholderText('Search tags');
    expect(document.activeElement).toBe(search);
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(search, { key: 'ArrowUp' });
    expect(highlighted()).toBe(3);
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(search, { key: 'ArrowDown' });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(selectedNames()).toEqual(['beta']);
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(selectedNames()).toEqual([]);
  });

  it('highlights on hover, toggles on click, and goes back to the first row when the text changes', () => {
    render(<Harness initial={['gamma']} />);
    const options = screen.getAllByRole('option');
    fireEvent.mouseEnter(options[2]!);
    expect(highlighted()).toBe(2);
    fireEvent.click(options[1]!);
    expect(selectedNames()).toEqual(['beta', 'gamma']);
    fireEvent.change(screen.getByPlaceholderText('Search tags'), { target: { value: 'alp' } });
    expect(highlighted()).toBe(0);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['beta', 'gamma', 'alpha', 'alphabet']);
  });

  it('says when nothing matches, and when there is nothing at all', () => {
    render(<Harness />);
    fireEvent.change(screen.getByPlaceholderText('Search tags'), { target: { value: 'zzz' } });
    expect(screen.getByText('No tags match.')).toBeTruthy();
    cleanup();
    render(<Harness items={[]} />);
    expect(screen.getByText('Add tags from a recording')).toBeTruthy();
    expect(screen.queryByText('No tags match.')).toBeNull();
  });
});

function TagRow() {
  const row = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState(true);
  return (
    <div>
      <div ref={row} data-testid="row">
        <div data-testid="row-scroller" style={{ overflow: 'auto' }} />
      </div>
      <div data-testid="list-scroller" />
      <span data-testid="state">{open ? 'open' : 'closed'}</span>
      <MeetingTagPopover meetingId="m1" anchor={row} open={open} onClose={() => setOpen(false)} />
    </div>
  );
}

describe('MeetingTagPopover', () => {
  const tags = [
    { id: 't1', name: 'Customers', hue: 80 },
    { id: 't2', name: 'Work', hue: 264 },
  ];

  it('ticks the meeting’s tags and adds or removes at once', async () => {
    const page = renderInPage(<TagRow />, {
      db_list_tags: tags,
      db_list_meeting_tags: [tags[1]],
      db_add_meeting_tag: null,
      db_remove_meeting_tag: null,
    });
    await flush();
    expect(screen.getByRole('group', { name: 'Tags' })).toBeTruthy();
    expect(selectedNames()).toEqual(['Work']);
    fireEvent.click(screen.getByRole('option', { name: /Customers/ }));
    fireEvent.click(screen.getByRole('option', { name: /Work/ }));
    await flush();
    expect(page.callsOf('db_add_meeting_tag')).toEqual([{ meetingId: 'm1', tagId: 't1' }]);
    expect(page.callsOf('db_remove_meeting_tag')).toEqual([{ meetingId: 'm1', tagId: 't2' }]);
    expect(selectedNames()).toEqual(['Customers']);
  });

  it('offers to add tags from a recording when none exist', async () => {
    renderInPage(<TagRow />, { db_list_tags: [], db_list_meeting_tags: [] });
    await flush();
    expect(screen.getByText('Add tags from a recording')).toBeTruthy();
  });

  it.each([
    ['inside the row stays open', 'row-scroller', 'open'],
    ['inside its own list stays open', 'listbox', 'open'],
    ['elsewhere closes it', 'list-scroller', 'closed'],
  ])('a scroll %s', async (_name, where, state) => {
    renderInPage(<TagRow />, { db_list_tags: tags, db_list_meeting_tags: [] });
    await flush();
    const target = where === 'listbox' ? screen.getByRole('listbox') : screen.getByTestId(where);
    fireEvent.scroll(target);
    expect(screen.getByTestId('state').textContent).toBe(state);
  });

  it('closes on Escape', async () => {
    renderInPage(<TagRow />, { db_list_tags: tags, db_list_meeting_tags: [] });
    await flush();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByTestId('state').textContent).toBe('closed');
  });
});
