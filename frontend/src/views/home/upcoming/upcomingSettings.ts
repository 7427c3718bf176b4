// The upcoming strip's settings under the settings document's `calendar`:
// the time window, the display limit and the call-link filter.
//
//   readUpcomingSettings(settings).limitChoice // "3" for a stored 4
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

export type UpcomingWindow = 'today' | 'todayAndTomorrow' | 'threeDays' | 'sevenDays';

export const WINDOW_OPTIONS: readonly { value: UpcomingWindow; label: string }[] = [
  { value: 'today', label: 'Today' },
  { value: 'todayAndTomorrow', label: '+ 1d' },
  { value: 'threeDays', label: '3d' },
  { value: 'sevenDays', label: '7d' },
];

export type LimitChoice = '3' | '5' | '8' | 'All';
export const LIMIT_CHOICES: readonly LimitChoice[] = ['3', '5', '8', 'All'];
const LIMITS = [3, 5, 8] as const;

/** The stored limit as the nearest offered one (a tie picks the smaller); no limit is "All". */
export function limitChoice(limit: number | null): LimitChoice {
  if (limit === null) return 'All';
  let best: number = LIMITS[0];
  for (const l of LIMITS) if (Math.abs(l - limit) < Math.abs(best - limit)) best = l;
  return String(best) as LimitChoice;
}

export const limitOfChoice = (choice: LimitChoice): number | null => (choice === 'All' ? null : Number(choice));

export interface UpcomingSettings {
  window: UpcomingWindow;
  /** null: no limit. */
  displayLimit: number | null;
  hideWithoutConferencingLink: boolean;
}

const WINDOWS = new Set<string>(WINDOW_OPTIONS.map((o) => o.value));

export function readUpcomingSettings(settings: Settings | null): UpcomingSettings {
  const calendar = isRecord(settings?.calendar) ? settings.calendar : {};
  const window = typeof calendar.upcomingWindow === 'string' && WINDOWS.has(calendar.upcomingWindow) ? (calendar.upcomingWindow as UpcomingWindow) : 'sevenDays';
  const limit = calendar.upcomingDisplayLimit;
  const displayLimit = typeof limit === 'number' && Number.isFinite(limit) && limit > 0 ? Math.floor(limit) : null;
  const visibility = isRecord(calendar.visibility) ? calendar.visibility : {};
  return { window, displayLimit, hideWithoutConferencingLink: visibility.hideWithoutConferencingLink === true };
}

/** The rows shown and how many are hidden, under a limit and the expanded flag. */
export function limitRows<T>(rows: readonly T[], limit: number | null, expanded: boolean): { shown: readonly T[]; hidden: number } {
  if (limit === null || rows.length <= limit || expanded) return { shown: rows, hidden: 0 };
  return { shown: rows.slice(0, limit), hidden: rows.length - limit };
}
