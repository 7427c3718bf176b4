// The periods the insights view can show, their labels and what each is
// compared with; and the chosen period and tab as the settings hold them.
//   rangeLabel('last30Days') === 'Last 30 days'; comparisonOf('thisWeek') === 'this time last week'

export const RANGES = [
  'thisWeek',
  'lastWeek',
  'thisMonth',
  'lastMonth',
  'last7Days',
  'last30Days',
  'last90Days',
  'last12Months',
  'allTime',
] as const;
export type InsightsRange = (typeof RANGES)[number];

export const DEFAULT_RANGE: InsightsRange = 'last30Days';

const PERIODS: Record<InsightsRange, { label: string; comparison: string | null }> = {
  thisWeek: { label: 'This week', comparison: 'this time last week' },
  lastWeek: { label: 'Last week', comparison: 'the week before' },
  thisMonth: { label: 'This month', comparison: 'this time last month' },
  lastMonth: { label: 'Last month', comparison: 'the month before' },
  last7Days: { label: 'Last 7 days', comparison: 'the previous 7 days' },
  last30Days: { label: 'Last 30 days', comparison: 'the previous 30 days' },
  last90Days: { label: 'Last 90 days', comparison: 'the previous 90 days' },
  last12Months: { label: 'Last 12 months', comparison: 'the previous 12 months' },
  allTime: { label: 'All time', comparison: null },
};

/** The period picker's groups: calendar periods, rolling periods, everything. */
export const RANGE_GROUPS: readonly (readonly InsightsRange[])[] = [
  ['thisWeek', 'lastWeek', 'thisMonth', 'lastMonth'],
  ['last7Days', 'last30Days', 'last90Days', 'last12Months'],
  ['allTime'],
];

export const rangeLabel = (range: InsightsRange): string => PERIODS[range].label;
export const comparisonOf = (range: InsightsRange): string | null => PERIODS[range].comparison;

/** The comparison as it follows a value: "in the previous 30 days", "this time last week". */
export function comparisonPhrase(comparison: string): string {
  return comparison.startsWith('the ') ? `in ${comparison}` : comparison;
}

export function readRange(stored: unknown): InsightsRange {
  return (RANGES as readonly unknown[]).includes(stored) ? (stored as InsightsRange) : DEFAULT_RANGE;
}

export const TABS = ['overview', 'dictation', 'meetings', 'people'] as const;
export type InsightsTab = (typeof TABS)[number];

export function readTab(stored: unknown): InsightsTab {
  return (TABS as readonly unknown[]).includes(stored) ? (stored as InsightsTab) : 'overview';
}
