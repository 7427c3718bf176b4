// A small insights snapshot for the view's tests: a week of days with three
// meetings and some dictation, two people met and a busiest slot.
import type { InsightsSnapshot, MeetingPoint } from '../snapshot';

export const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime() / 1000;

export function point(over: Partial<MeetingPoint> = {}): MeetingPoint {
  const startedAt = over.startedAt ?? at(2025, 3, 4, 10);
  return { meetingId: 'm1', title: 'Weekly sync', startedAt, endedAt: startedAt + 1800, people: 3, contribution: 0.4, yourShare: 0.4, ...over };
}

const days = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07', '2025-03-08', '2025-03-09'];

export function snapshotOf(over: Partial<InsightsSnapshot> = {}): InsightsSnapshot {
  const counts = Array.from({ length: 5 }, () => Array.from({ length: 22 }, () => 0));
  counts[0]![3] = 2;
  counts[2]![8] = 1;
  return {
    range: 'last7Days',
    start: at(2025, 3, 3),
    end: at(2025, 3, 10),
    unit: 'day',
    empty: false,
    counting: 0,
    firstDay: '2024-01-10',
    series: days.map((key, i) => ({
      key,
      meetingCount: i === 1 ? 2 : i === 2 ? 1 : 0,
      meetingSeconds: i === 1 ? 3600 : i === 2 ? 1800 : 0,
      dictationWords: i === 2 ? 120 : 0,
      yourShare: i === 1 ? 0.4 : i === 2 ? 0.2 : null,
      future: false,
    })),
    totals: {
      meetingCount: 3,
      meetingSeconds: 5400,
      dictationWords: 120,
      dictationCount: 2,
      dictationWordsPerMinute: 130,
      wordsPerDictation: 60,
      yourShare: 0.33,
      yourWords: 900,
      matchedShare: 0.8,
      unassignedSeconds: 300,
      questionsAsked: 4,
      peopleMet: 2,
    },
    deltas: { meetingCount: 0.254, meetingSeconds: -0.004, dictationWords: -0.5, dictationCount: null, yourSharePoints: 3 },
    previous: { meetingCount: 2, meetingSeconds: 5400, dictationWords: 240, dictationCount: 3, yourShare: 0.3 },
    week: { counts, busiest: { weekday: 0, slot: 3, weeks: 3, ofWeeks: 3 }, outside: 1 },
    circle: { people: ['s1', 's2'], pairs: [{ a: 's1', b: 's2', meetings: 1 }] },
    people: [
      { speakerId: 's1', label: 'Ada Lovelace', color: 3, meetings: 2, secondsTogether: 3600, yourShare: 0.4, theirShare: 0.5, lastTogether: at(2025, 3, 5, 9), firstTime: false },
      { speakerId: 's2', label: 'Ben Ng', color: 5, meetings: 1, secondsTogether: 1800, yourShare: 0.3, theirShare: 0.6, lastTogether: at(2025, 3, 4, 10), firstTime: true },
    ],
    records: {
      busiestDay: { date: '2025-03-04', seconds: 3600 },
      longestMeeting: { meetingId: 'm2', title: 'Planning', seconds: 2700 },
      mostBackToBack: { date: '2025-03-04', meetings: 2 },
      metMost: { speakerId: 's1', label: 'Ada Lovelace', meetings: 2 },
      longestDictationStreakDays: 1,
    },
    points: [
      point({ meetingId: 'm1', startedAt: at(2025, 3, 4, 10), people: 3, contribution: 0.4 }),
      point({ meetingId: 'm2', title: 'Planning', startedAt: at(2025, 3, 4, 14), people: 2, contribution: 0.5 }),
      point({ meetingId: 'm3', title: null, startedAt: at(2025, 3, 5, 9), people: 2, contribution: 0.2 }),
    ],
    pointTotal: 3,
    scheduled: [],
    daySeconds: [
      { date: '2025-03-04', seconds: 3600 },
      { date: '2025-03-05', seconds: 1800 },
    ],
    firstTimePeople: 1,
    distributions: {
      length: { p10: 900, p25: 1200, p50: 1800, p75: 2400, p90: 3000 },
      size: { p10: 2, p25: 2, p50: 2, p75: 3, p90: 3 },
      lengthDensity: [0, 1, 3, 2, 1, 0],
    },
    meetings: { sizeBands: [0, 2, 1, 0, 0, 0], apps: [{ app: 'Zoom', count: 2 }, { app: null, count: 1 }] },
    dictation: {
      apps: [
        { app: 'Slack', words: 80, byPeriod: [0, 0, 80, 0, 0, 0, 0] },
        { app: '', words: 40, byPeriod: [0, 0, 40, 0, 0, 0, 0] },
      ],
      moments: [
        { key: '2025-03-05', minute: 600, words: 80 },
        { key: '2025-03-05', minute: 900, words: 40 },
      ],
      weeklyPace: [
        { week: '2025-02-24', wordsPerMinute: 0 },
        { week: '2025-03-03', wordsPerMinute: 130 },
      ],
      lengthBands: [0, 0, 1, 1, 0, 0],
      currentStreakDays: 0,
    },
    ...over,
  };
}
