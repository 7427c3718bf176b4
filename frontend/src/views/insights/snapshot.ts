// The insights snapshot as the back end sends it (every number precomputed),
// the meetings behind a pick, and the queries that read them.
//   const snapshot = useInsightsSnapshot(range);
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { queryKeys } from '../../query/keys';
import { usePage } from '../../windows/PageContext';
import type { CirclePair } from './circle';
import type { SeriesUnit } from './dates';
import type { Busiest } from './figures';
import type { InsightsRange } from './periods';

export interface SeriesEntry {
  key: string;
  meetingCount: number;
  meetingSeconds: number;
  dictationWords: number;
  yourShare: number | null;
  future: boolean;
}

export interface Totals {
  meetingCount: number;
  meetingSeconds: number;
  dictationWords: number;
  dictationCount: number;
  dictationWordsPerMinute: number | null;
  wordsPerDictation: number | null;
  yourShare: number | null;
  yourWords: number;
  matchedShare: number | null;
  unassignedSeconds: number;
  questionsAsked: number;
  peopleMet: number;
}

export interface PersonFigures {
  speakerId: string;
  label: string | null;
  color: unknown;
  meetings: number;
  secondsTogether: number;
  yourShare: number;
  theirShare: number;
  lastTogether: number;
  firstTime: boolean;
}

export interface MeetingPoint {
  meetingId: string | null;
  title: string | null;
  startedAt: number;
  endedAt: number;
  people: number;
  contribution: number | null;
  yourShare: number | null;
}

export interface Percentiles {
  p10: number;
  p25: number;
  p50: number;
  p75: number;
  p90: number;
}

export interface InsightsSnapshot {
  range: InsightsRange;
  start: number;
  end: number;
  unit: SeriesUnit;
  empty: boolean;
  counting: number;
  firstDay: string | null;
  series: SeriesEntry[];
  totals: Totals;
  deltas: {
    meetingCount: number | null;
    meetingSeconds: number | null;
    dictationWords: number | null;
    dictationCount: number | null;
    yourSharePoints: number | null;
  } | null;
  previous: {
    meetingCount: number;
    meetingSeconds: number;
    dictationWords: number;
    dictationCount: number;
    yourShare: number | null;
  } | null;
  week: { counts: number[][]; busiest: Busiest | null; outside: number };
  circle: { people: string[]; pairs: CirclePair[] };
  people: PersonFigures[];
  records: {
    busiestDay: { date: string; seconds: number } | null;
    longestMeeting: { meetingId: string | null; title: string | null; seconds: number } | null;
    mostBackToBack: { date: string; meetings: number } | null;
    metMost: { speakerId: string; label: string | null; meetings: number } | null;
    longestDictationStreakDays: number | null;
  };
  points: MeetingPoint[];
  pointTotal: number;
  scheduled: { title: string | null; start: number; end: number }[];
  daySeconds: { date: string; seconds: number }[];
  firstTimePeople: number;
  distributions: { length: Percentiles | null; size: Percentiles | null; lengthDensity: number[] };
  meetings: { sizeBands: number[]; apps: { app: string | null; count: number }[] };
  dictation: {
    apps: { app: string | null; words: number; byPeriod: number[] }[];
    moments: { key: string; minute: number; words: number }[];
    weeklyPace: { week: string; wordsPerMinute: number }[];
    lengthBands: number[];
    currentStreakDays: number;
  };
}

export type Selection =
  | { kind: 'period'; key: string }
  | { kind: 'sizeBand'; band: number }
  | { kind: 'app'; app: string | null }
  | { kind: 'mostUnmatched' }
  | { kind: 'slot'; weekday: number; slot: number }
  | { kind: 'day'; date: string };

/** A pick: what the meetings list is for, and its title. */
export interface Pick {
  selection: Selection;
  title: string;
}

export interface PickedMeeting {
  meetingId: string | null;
  title: string | null;
  startedAt: number;
  seconds: number;
  unassignedSeconds: number;
}

export const samePick = (a: Pick | null, b: Pick | null) =>
  a !== null && b !== null && JSON.stringify(a.selection) === JSON.stringify(b.selection);

export const SNAPSHOT_REFRESH_MS = 60_000;

export function useInsightsSnapshot(range: InsightsRange) {
  const { bridge } = usePage();
  return useQuery({
    queryKey: queryKeys.insightsRange(range),
    queryFn: () => bridge!.database.fetchInsights(range) as Promise<InsightsSnapshot>,
    enabled: bridge !== null,
    refetchInterval: SNAPSHOT_REFRESH_MS,
    // The previous period stays on screen while the new one loads.
    placeholderData: keepPreviousData,
  });
}

export function usePickedMeetings(range: InsightsRange, selection: Selection) {
  const { bridge } = usePage();
  return useQuery({
    queryKey: queryKeys.insightsMeetings(range, selection),
    queryFn: async () => {
      const rows = await bridge!.database.fetchInsightsMeetings(range, selection);
      return (Array.isArray(rows) ? rows : []) as PickedMeeting[];
    },
    enabled: bridge !== null,
  });
}
