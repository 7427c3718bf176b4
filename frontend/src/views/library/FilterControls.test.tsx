import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shortDate } from '../../format/dates';
import { DateFilterButton, SpeakerFilterButton, TagFilterButton } from './FilterControls';
import { useLibraryFilters } from './libraryFilters';

afterEach(() => {
  cleanup();
  act(() => useLibraryFilters.getState().clearAll());
  vi.useRealTimers();
});

const tags = [
  { id: 't1', name: 'Customers', hue: 80 },
  { id: 't2', name: 'Work', hue: 264 },
];
const filters = () => useLibraryFilters.getState();

describe('TagFilterButton', () => {
  it('selects tags from its checklist, names the count and clears', () => {
    render(<TagFilterButton tags={tags} />);
    fireEvent.click(screen.getByRole('button', { name: 'Filter by tag' }));
    fireEvent.click(screen.getByRole('option', { name: /Work/ }));
    fireEvent.click(screen.getByRole('option', { name: /Customers/ }));
    expect([...filters().selectedTagIds]).toEqual(['t2', 't1']);
    const trigger = screen.getByRole('button', { name: 'Filtering by 2 tags. Click to change' });
    expect(trigger.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Clear tag filter' }));
    expect(filters().selectedTagIds.size).toBe(0);
    expect(screen.queryByRole('button', { name: 'Clear tag filter' })).toBeNull();
  });

  it('is shown without tags and says where they come from', () => {
    render(<TagFilterButton tags={[]} />);
    fireEvent.click(screen.getByRole('button', { name: 'Filter by tag' }));
    expect(screen.getByText('Add tags from a recording')).toBeTruthy();
  });
});

describe('SpeakerFilterButton', () => {
  it('is absent without speakers', () => {
    render(<SpeakerFilterButton speakers={[]} />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('lists unnamed voices as such and filters by one', () => {
    render(<SpeakerFilterButton speakers={[{ id: 's1', label: '', color: '1' }, { id: 's2', label: 'Ann', color: '2' }]} />);
    fireEvent.click(screen.getByRole('button', { name: 'Filter by speaker' }));
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['?Unnamed voice', 'AAnn']);
    fireEvent.change(screen.getByPlaceholderText('Search speakers'), { target: { value: 'bo' } });
    expect(screen.getByText('No speakers match.')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search speakers'), { target: { value: 'an' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Search speakers'), { key: 'Enter' });
    expect([...filters().selectedSpeakerIds]).toEqual(['s2']);
    expect(screen.getByRole('button', { name: 'Filtering by 1 speaker. Click to change' })).toBeTruthy();
  });
});

describe('DateFilterButton', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 18, 12));
  });

  it('is absent when no meeting has a date', () => {
    render(<DateFilterButton dates={new Set()} />);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('opens at today’s month, lets only days with meetings be picked, and clears', () => {
    render(<DateFilterButton dates={new Set(['2026-03-03', '2026-02-27'])} />);
    fireEvent.click(screen.getByRole('button', { name: 'Filter by date' }));
    const calendar = screen.getByTestId('date-calendar');
    expect(within(calendar).getByText(new Date(2026, 2, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' }))).toBeTruthy();
    const cells = within(calendar).getAllByRole('gridcell');
    expect(cells).toHaveLength(42);
    expect(cells[0]!.getAttribute('data-date')).toBe('2026-03-01');
    expect(cells.filter((c) => !(c as HTMLButtonElement).disabled).map((c) => c.getAttribute('data-date'))).toEqual(['2026-03-03']);
    expect(calendar.querySelector('[data-date="2026-03-18"]')!.className).toContain('ring-1');

    fireEvent.click(calendar.querySelector('[data-date="2026-03-03"]')!);
    expect(filters().selectedDateKey).toBe('2026-03-03');
    expect(screen.getByRole('button', { name: `Filtering by ${shortDate(new Date(2026, 2, 3).getTime() / 1000)}. Click to change` })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Clear date filter' }));
    expect(filters().selectedDateKey).toBeNull();
  });

  it('opens at the chosen day’s month and moves between months', () => {
    act(() => filters().setSelectedDateKey('2026-02-27'));
    render(<DateFilterButton dates={new Set(['2026-03-03', '2026-02-27'])} />);
    fireEvent.click(screen.getByRole('button', { name: /Filtering by/ }));
    const title = (m: number) => new Date(2026, m, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
    expect(screen.getByText(title(1))).toBeTruthy();
    expect(screen.getByRole('gridcell', { selected: true }).getAttribute('data-date')).toBe('2026-02-27');
    fireEvent.click(screen.getByRole('button', { name: 'Next month' }));
    expect(screen.getByText(title(2))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Previous month' }));
    fireEvent.click(screen.getByRole('button', { name: 'Previous month' }));
    expect(screen.getByText(title(0))).toBeTruthy();
  });
});
