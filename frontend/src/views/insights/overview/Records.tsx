// "Records in this range": the busiest day, the longest meeting, the most
// meetings back to back, the person met most and the longest dictation streak.
import type { ReactNode } from 'react';
import { countOf, insightCount, insightLength } from '../../../format/insights';
import { useNavigationStore } from '../../../stores/navigationStore';
import { keyDate, weekdayDayMonth } from '../dates';
import { meetingTitle, speakerName } from '../figures';
import type { InsightsSnapshot } from '../snapshot';

interface RecordRow {
  label: string;
  name: string;
  value: string;
  open?: () => void;
}

export function recordRows(records: InsightsSnapshot['records'], actions: { pickDay: (date: string) => void; openMeeting: (id: string) => void; openSpeaker: (id: string) => void }): RecordRow[] {
  const none = (label: string): RecordRow => ({ label, name: 'None', value: '' });
  const { busiestDay, longestMeeting, mostBackToBack, metMost, longestDictationStreakDays: streak } = records;
  return [
    busiestDay
      ? { label: 'Busiest day', name: weekdayDayMonth(keyDate(busiestDay.date)), value: insightLength(busiestDay.seconds), open: () => actions.pickDay(busiestDay.date) }
      : none('Busiest day'),
    longestMeeting
      ? {
          label: 'Longest meeting',
          name: meetingTitle(longestMeeting.title, longestMeeting.meetingId),
          value: insightLength(longestMeeting.seconds),
          open: longestMeeting.meetingId ? () => actions.openMeeting(longestMeeting.meetingId!) : undefined,
        }
      : none('Longest meeting'),
    mostBackToBack
      ? {
          label: 'Most back to back',
          name: weekdayDayMonth(keyDate(mostBackToBack.date)),
          value: `${insightCount(mostBackToBack.meetings)} meetings`,
          open: () => actions.pickDay(mostBackToBack.date),
        }
      : none('Most back to back'),
    metMost
      ? { label: 'Person you met most', name: speakerName(metMost.label), value: countOf(metMost.meetings, 'meeting'), open: () => actions.openSpeaker(metMost.speakerId) }
      : none('Person you met most'),
    streak ? { label: 'Longest dictation streak', name: '', value: countOf(streak, 'day') } : none('Longest dictation streak'),
  ];
}

export function Records({ records, onPickDay, below }: { records: InsightsSnapshot['records']; onPickDay: (date: string) => void; below?: ReactNode }) {
  const openMeeting = useNavigationStore((s) => s.selectMeeting);
  const openSpeaker = useNavigationStore((s) => s.selectSpeaker);
  const rows = recordRows(records, { pickDay: onPickDay, openMeeting, openSpeaker });
  return (
    <ul className="flex flex-col divide-y divide-line" data-testid="records">
      {rows.map((row) => {
        const content = (
          <>
            <span className="w-44 shrink-0 text-ink-3">{row.label}</span>
            <span className="min-w-0 flex-1 truncate text-ink">{row.name}</span>
            <span className="shrink-0 text-ink-2">{row.value}</span>
          </>
        );
        return (
          <li key={row.label}>
            {row.open ? (
              <button type="button" className="flex w-full items-center gap-3 py-2 text-left text-sm hover:bg-hover" onClick={row.open}>
                {content}
              </button>
            ) : (
              <div className="flex items-center gap-3 py-2 text-sm">{content}</div>
            )}
          </li>
        );
      })}
      {below}
    </ul>
  );
}
