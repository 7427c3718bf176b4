// The insights view's texts: change chips, card notes, the range description,
// week-grid slots and the other sentences the tabs share.
//   changeChip(0.254, 'last30Days') → { direction: 'up', text: '25%', … }
import { countOf } from '../../format/insights';
import { clock12, dayMonth, secondsDate } from './dates';
import { comparisonOf, comparisonPhrase, type InsightsRange } from './periods';

export interface ChangeChip {
  direction: 'up' | 'down' | 'flat';
  text: string;
  /** "vs " + the comparison, shown beside the chip. */
  versus: string;
}

/**
 * The chip of a change against the previous period: from a relative delta
 * (a fraction) or, with `points`, from a change in percentage points. None
 * for "allTime" or an unknown change.
 */
export function changeChip(change: number | null | undefined, range: InsightsRange, points = false): ChangeChip | null {
  const comparison = comparisonOf(range);
  if (comparison === null || change === null || change === undefined || !Number.isFinite(change)) return null;
  const pct = Math.round(points ? change : change * 100);
  const versus = `vs ${comparison}`;
  if (pct === 0) return { direction: 'flat', text: 'Same', versus };
  return { direction: pct > 0 ? 'up' : 'down', text: `${Math.abs(pct)}%`, versus };
}

/** "Was 12 in the previous 30 days", or null for "allTime". */
export function wasTooltip(previous: string, range: InsightsRange): string | null {
  const comparison = comparisonOf(range);
  return comparison === null ? null : `Was ${previous} ${comparisonPhrase(comparison)}`;
}

/** A stat card's note line: the given note, else the previous value beside a change. */
export function cardNote(
  note: string | null | undefined,
  chip: ChangeChip | null,
  previous: string | null | undefined,
  range: InsightsRange,
): string | null {
  if (note) return note;
  const comparison = comparisonOf(range);
  if (!chip || previous === null || previous === undefined || comparison === null) return null;
  return `${previous} ${comparisonPhrase(comparison)}`;
}

/** "5 Mar to 4 Apr · compared with the previous 30 days"; "Everything since you started". */
export function rangeDescription(range: InsightsRange, start: number, end: number): string {
  const comparison = comparisonOf(range);
  if (comparison === null) return 'Everything since you started';
  const day = (seconds: number) => {
    const d = secondsDate(seconds);
    return range === 'last12Months' ? `${dayMonth(d)} ${d.getFullYear()}` : dayMonth(d);
  };
  return `${day(start)} to ${day(end - 1)} · compared with ${comparison}`;
}

export function appName(app: string | null | undefined): string {
  if (app === null || app === undefined) return 'Unknown';
  return app === '' ? 'Clipboard' : app;
}

const WEEKDAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday'];
/** The week grid's first half hour starts at 8:00. */
export const FIRST_SLOT_MINUTE = 480;

/** "Mondays, 9:30 AM to 10:00 AM" for weekday 0 (Monday) and slot 3. */
export function slotText(weekday: number, slot: number): string {
  const from = FIRST_SLOT_MINUTE + 30 * slot;
  return `${WEEKDAYS[weekday] ?? 'Day'}s, ${clock12(from)} to ${clock12(from + 30)}`;
}

export interface Busiest {
  weekday: number;
  slot: number;
  weeks: number;
  ofWeeks: number;
}

/** The aside of "Your week". */
export function weekAside(busiest: Busiest | null | undefined): string {
  if (!busiest || busiest.weeks < 2) return 'where your meetings land';
  const slot = slotText(busiest.weekday, busiest.slot);
  if (busiest.weeks === busiest.ofWeeks && busiest.ofWeeks > 1) return `Most booked: ${slot}, every week`;
  if (busiest.ofWeeks > 1) return `Most booked: ${slot}, ${busiest.weeks} weeks out of ${busiest.ofWeeks}`;
  return `Most booked: ${slot}`;
}

export function outsideNote(outside: number): string | null {
  if (outside <= 0) return null;
  return `Plus ${countOf(outside, 'meeting')} at weekends or outside 8 AM to 7 PM.`;
}

/** The note where a chart needs at least five meetings. */
export function fewMeetingsNote(count: number): string {
  if (count <= 0) return 'No meetings in this range.';
  return `Only ${countOf(count, 'meeting')} so far. This fills in as you meet.`;
}

export const FEW_MEETINGS = 5;

export function meetingTitle(title: string | null | undefined, meetingId: string | null | undefined): string {
  if (meetingId === null) return 'A deleted meeting';
  return title && title.trim() !== '' ? title : 'Untitled meeting';
}

export const speakerName = (label: string | null | undefined) => (label && label.trim() !== '' ? label : 'Unnamed speaker');
