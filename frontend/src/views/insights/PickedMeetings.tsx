// The meetings behind a picked bar, cell or record, listed under the card
// that was picked; rows with a meeting open it.
import type { ReactNode } from 'react';
import { ErrorState } from '../../components/shared/ErrorState';
import { countOf, insightLength } from '../../format/insights';
import { useNavigationStore } from '../../stores/navigationStore';
import { clock24, secondsDate, weekdayDayMonth } from './dates';
import { meetingTitle } from './figures';
import type { InsightsRange } from './periods';
import { usePickedMeetings, type Pick, type PickedMeeting } from './snapshot';

/** "3 meetings · 1h 20m", "1 meeting · 4m not matched". */
export function pickedSummary(rows: readonly PickedMeeting[], unmatched: boolean): string {
  const count = countOf(rows.length, 'meeting');
  if (rows.length === 0) return count;
  const total = rows.reduce((sum, r) => sum + (unmatched ? r.unassignedSeconds : r.seconds), 0);
  return `${count} · ${insightLength(total)}${unmatched ? ' not matched' : ''}`;
}

export function PickedMeetings({
  range,
  pick,
  onClear,
  extraRow,
}: {
  range: InsightsRange;
  pick: Pick;
  onClear: () => void;
  /** A last row after the meetings (the day's dictation). */
  extraRow?: ReactNode;
}) {
  const query = usePickedMeetings(range, pick.selection);
  const openMeeting = useNavigationStore((s) => s.selectMeeting);
  const unmatched = pick.selection.kind === 'mostUnmatched';
  const oneDay = pick.selection.kind === 'day';
  const rows = query.data ?? [];
  return (
    <div className="flex flex-col gap-2 border-t border-line pt-3" data-testid="picked-meetings">
      <div className="flex items-baseline justify-between gap-2">
        <div className="min-w-0">
          <span className="text-sm font-medium text-ink">{pick.title}</span>
          {query.isSuccess && <span className="ml-2 text-xs text-ink-3">{pickedSummary(rows, unmatched)}</span>}
        </div>
        <button type="button" className="text-xs text-ink-3 hover:text-ink" onClick={onClear}>
          Clear
        </button>
      </div>
      {query.isError && <ErrorState error={query.error} className="py-4" />}
      {query.isSuccess && rows.length === 0 && <p className="text-xs text-ink-3">No meetings.</p>}
      {query.isSuccess && rows.length > 0 && (
        <ul className="flex flex-col">
          {rows.map((row, i) => {
            const content = (
              <>
                <span className="w-24 shrink-0 text-ink-3">{oneDay ? clock24(row.startedAt) : weekdayDayMonth(secondsDate(row.startedAt))}</span>
                <span className="min-w-0 flex-1 truncate text-ink">{meetingTitle(row.title, row.meetingId)}</span>
                <span className="shrink-0 text-ink-3">{insightLength(unmatched ? row.unassignedSeconds : row.seconds)}</span>
              </>
            );
            return (
              <li key={row.meetingId ?? `gone-${i}`}>
                {row.meetingId ? (
                  <button
                    type="button"
                    className="flex w-full items-center gap-3 rounded px-1 py-1 text-left text-xs hover:bg-hover"
                    onClick={() => openMeeting(row.meetingId!)}
                  >
                    {content}
                  </button>
                ) : (
                  <div className="flex items-center gap-3 px-1 py-1 text-xs">{content}</div>
                )}
              </li>
            );
          })}
          {extraRow}
        </ul>
      )}
      {query.isSuccess && rows.length === 0 && extraRow && <ul>{extraRow}</ul>}
    </div>
  );
}
