// The imports page's layout rules: which page shows, the date groups (with an
// empty "Today" group to carry the activity), a row's detail line and the
// running import's title.
//   const groups = importGroups(rows, { runningMeetingId, active, now })

import { longDate } from '../../format/dates';
import { shortDuration } from '../../format/durations';
import { groupByDate, type DateGroup } from '../../format/grouping';
import type { MeetingRow } from '../../query/lists';
import { num, str } from '../../stores/backend';
import type { ImportBatch, ImportProgress } from '../../stores/engineStore';

export const GROUP_CLOCK_MS = 10_000;
export const UNTITLED = 'New recording';

export const hasActivity = (progress: ImportProgress | null, batch: ImportBatch | null) =>
  progress !== null || batch !== null;

/** The rows to list: the running import's own meeting shows only as the activity row. */
export const listedImports = (rows: readonly MeetingRow[], runningMeetingId: string | null) =>
  runningMeetingId === null ? rows.slice() : rows.filter((r) => r.id !== runningMeetingId);

export type ImportsPage = 'blank' | 'empty' | 'list';

export function importsPage(loading: boolean, listed: number, active: boolean): ImportsPage {
  if (loading) return 'blank';
  return listed === 0 && !active ? 'empty' : 'list';
}

export function importGroups(rows: readonly MeetingRow[], active: boolean, now: number): DateGroup<MeetingRow>[] {
  const groups = groupByDate(rows, (r) => num(r.startedAt) ?? 0, now);
  if (active && groups[0]?.label !== 'Today') groups.unshift({ label: 'Today', items: [] });
  return groups;
}

/** "Finishing up" while it is being finished, else long date · duration · file name;
 * an interrupted import says so first and has no duration. */
export function importDetail(row: MeetingRow, finishing: boolean): string {
  if (finishing) return 'Finishing up';
  const start = num(row.startedAt);
  const end = num(row.endedAt);
  const parts: string[] = [];
  if (isInterrupted(row)) parts.push('Import interrupted');
  if (start !== null) parts.push(longDate(start));
  if (start !== null && end !== null && end - start > 0) parts.push(shortDuration(end - start));
  const file = str(row.sourceFilename);
  if (file) parts.push(file);
  return parts.join(' · ');
}

export interface RunningTitleSources {
  /** The latest `meeting:title_updated` title, when one arrived after the chrome. */
  live: string | null;
  chrome: string | null;
  progress: Pick<ImportProgress, 'title' | 'fileName'>;
}

export function runningTitle(s: RunningTitleSources): string {
  return s.live || s.chrome || s.progress.title || s.progress.fileName || UNTITLED;
}

export const isEnded = (row: MeetingRow) => row.state === 'ended';

/** An import the program was stopped in: it keeps its partial transcript and can be run again. */
export const isInterrupted = (row: Readonly<Record<string, unknown>>) => row.state === 'failed';

/** The same, for any meeting row: an interrupted one that is an import. */
export const isInterruptedImport = (row: Readonly<Record<string, unknown>>) =>
  row.contentKind === 'import' && isInterrupted(row);
