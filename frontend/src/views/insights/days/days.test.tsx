import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { renderInPage } from '../../meeting/testing/meetingPage';
import { at, point, snapshotOf } from '../testing/snapshotFixture';
import { DayColumns } from './DayColumns';
import { DayHeatMap } from './DayHeatMap';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const keys = (n: number) => Array.from({ length: n }, (_, i) => {
  const d = new Date(2025, 2, 1 + i);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
});
const daySeries = (n: number) => keys(n).map((key) => ({ key, meetingCount: 0, meetingSeconds: 0, dictationWords: 0, yourShare: null, future: false }));

describe('day columns', () => {
  it('labels every 5th day of a 20-day period', () => {
    renderInPage(<DayColumns snapshot={snapshotOf({ series: daySeries(20), points: [], start: at(2025, 3, 1), end: at(2025, 3, 21) })} pickedDay={null} onPickDay={() => {}} />);
    expect(screen.getAllByRole('button', { name: /open its meetings$/ })).toHaveLength(20);
    const labels = Array.from(screen.getByTestId('day-columns').parentElement!.parentElement!.querySelectorAll('.absolute.whitespace-nowrap'), (l) => l.textContent);
    expect(labels).toEqual(['1 Mar', '6 Mar', '11 Mar', '16 Mar']);
  });

  it('draws meetings with their tooltips, scheduled ones still to come, and picks a day', () => {
    const onPickDay = vi.fn();
    renderInPage(
      <DayColumns
        snapshot={snapshotOf({
          series: daySeries(7),
          start: at(2025, 3, 1),
          end: at(2025, 3, 8),
          points: [point({ title: 'Standup', startedAt: at(2025, 3, 3, 9, 30), endedAt: at(2025, 3, 3, 9, 45) }), point({ title: '', startedAt: at(2025, 3, 4, 14), endedAt: at(2025, 3, 4, 15) })],
          scheduled: [{ title: null, start: at(2025, 3, 6, 11), end: at(2025, 3, 6, 12) }],
        })}
        pickedDay="2025-03-04"
        onPickDay={onPickDay}
      />,
    );
    expect(screen.getByRole('img', { name: 'Standup · 9:30 AM · 15m' })).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Untitled meeting · 2:00 PM · 1h 00m' }).textContent).toBe('Untitled meeting');
    expect(screen.getByRole('img', { name: 'Scheduled · 11:00 AM · still to come' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '4 Mar, open its meetings' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: '6 Mar, open its meetings' }));
    expect(onPickDay).toHaveBeenCalledWith('2025-03-06');
  });

  it.each([
    ['thisWeek', 1],
    ['lastWeek', 0],
  ] as const)('marks the time now in %s: %s', (range, lines) => {
    vi.useFakeTimers({ now: new Date(2025, 2, 5, 12), toFake: ['Date'] });
    renderInPage(<DayColumns snapshot={snapshotOf({ range, series: daySeries(7), start: at(2025, 3, 1), end: at(2025, 3, 8) })} pickedDay={null} onPickDay={() => {}} />);
    expect(screen.queryAllByTestId('now-line')).toHaveLength(lines);
  });
});

describe('the day heat map', () => {
  it('shades two days by rank and starts all time at the first day of use', () => {
    renderInPage(
      <DayHeatMap
        snapshot={snapshotOf({
          range: 'allTime',
          unit: 'month',
          firstDay: '2025-03-05',
          start: at(2025, 3, 1),
          end: at(2025, 4, 1),
          series: [],
          daySeconds: [
            { date: '2025-03-10', seconds: 600 },
            { date: '2025-03-12', seconds: 3600 },
          ],
        })}
        pickedDay={null}
        onPickDay={() => {}}
      />,
    );
    const shade = (name: string) => (screen.getByRole('button', { name }).firstElementChild as HTMLElement | null)?.style.opacity;
    expect([shade('Mon 10 Mar 2025 · 10m'), shade('Wed 12 Mar 2025 · 1h 00m')]).toEqual(['0.18', '1']);
    expect((screen.getByRole('button', { name: 'Tue 11 Mar 2025 · no meetings' }) as HTMLButtonElement).disabled).toBe(true);
    // The grid starts on the Monday before the first day of use; the days before it are blank.
    expect(screen.queryByRole('button', { name: /Tue 4 Mar 2025/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Wed 5 Mar 2025 · no meetings' })).toBeTruthy();
  });

  it('notes the first day of use when it falls after the grid start', () => {
    renderInPage(
      <DayHeatMap
        snapshot={snapshotOf({ range: 'last12Months', unit: 'month', firstDay: '2025-03-05', start: at(2025, 3, 1), end: at(2025, 4, 1), series: [{ key: '2025-03-01', meetingCount: 0, meetingSeconds: 0, dictationWords: 0, yourShare: null, future: false }], daySeconds: [] })}
        pickedDay={null}
        onPickDay={() => {}}
      />,
    );
    expect(screen.getByText('Outlined: before you started using vorma on Wed 5 Mar 2025')).toBeTruthy();
  });
});
