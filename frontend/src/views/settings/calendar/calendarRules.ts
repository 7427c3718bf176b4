// The Calendar tab's rules: what a connection's status line says, how the
// conferencing restriction is stored, and what the attendee scan found.
//
//   connectionStatus(connection, nowSeconds) // { text: 'Last synced 5m ago', tone: 'muted' }

export interface CalendarConnection {
  id: string;
  providerKind: string;
  accountLabel: string;
  state: string | null;
  lastError: { kind: string; message: string } | null;
  lastSyncedAt: number | null;
}

export interface ConnectionCalendar {
  calendarId: string;
  label: string | null;
  isPrimary: boolean;
  isSelected: boolean;
}

export interface ProviderKind {
  kind: 'google' | 'microsoft';
  label: string;
  addLabel: string;
  experimental: boolean;
}

export const PROVIDER_KINDS: readonly ProviderKind[] = [
  { kind: 'google', label: 'Google', addLabel: 'Add Google account', experimental: false },
  { kind: 'microsoft', label: 'Outlook', addLabel: 'Add Outlook account', experimental: true },
];

export const providerOf = (kind: string): ProviderKind | undefined => PROVIDER_KINDS.find((p) => p.kind === kind);

const record = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : null);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const seconds = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function readConnections(list: unknown): CalendarConnection[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((row) => {
    const r = record(row);
    const id = text(r?.id);
    if (!r || !id) return [];
    const error = record(r.lastError);
    return [
      {
        id,
        providerKind: text(r.providerKind) ?? '',
        accountLabel: text(r.accountLabel) ?? '',
        state: text(r.state),
        lastError: error ? { kind: text(error.kind) ?? '', message: text(error.message) ?? '' } : null,
        lastSyncedAt: seconds(r.lastSyncedAt),
      },
    ];
  });
}

export function readCalendars(list: unknown): ConnectionCalendar[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((row) => {
    const r = record(row);
    const calendarId = text(r?.calendarId);
    if (!r || !calendarId) return [];
    return [{ calendarId, label: text(r.label), isPrimary: r.isPrimary === true, isSelected: r.isSelected === true }];
  });
}

/** A fresh list keeps the choice the screen already shows for the calendars it still holds. */
export function mergeSelection(loaded: readonly ConnectionCalendar[], shown: readonly ConnectionCalendar[] | null): ConnectionCalendar[] {
  if (!shown) return [...loaded];
  const choice = new Map(shown.map((c) => [c.calendarId, c.isSelected]));
  return loaded.map((c) => (choice.has(c.calendarId) ? { ...c, isSelected: choice.get(c.calendarId)! } : c));
}

export const needsReconnect = (c: CalendarConnection): boolean => c.state === 'tokenExpired' || c.state === 'revoked';

/** "just now" under 5 s, else the whole seconds, minutes, hours or days, rounded down, "… ago". */
export function sinceText(elapsedSeconds: number): string {
  const s = Math.max(0, Math.floor(elapsedSeconds));
  if (s < 5) return 'just now';
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86_400)}d ago`;
}

export type Tone = 'error' | 'warn' | 'muted';

const STATE_LINES: Readonly<Record<string, { text: string; tone: Tone }>> = {
  tokenExpired: { text: 'Reconnect needed', tone: 'error' },
  revoked: { text: 'Reconnect needed', tone: 'error' },
  rateLimited: { text: 'Paused, resuming shortly', tone: 'warn' },
  unavailable: { text: 'Provider unreachable', tone: 'warn' },
};

/** The one status line of a connection: the first rule that applies. */
export function connectionStatus(c: CalendarConnection, nowSeconds: number): { text: string; tone: Tone } {
  // An account waiting for its administrator says so in its own words.
  const adminApproval = c.lastError?.kind === 'adminApprovalRequired';
  const byState = c.state ? STATE_LINES[c.state] : undefined;
  if (byState && !adminApproval) return byState;
  if (c.lastError?.message) return { text: c.lastError.message, tone: 'error' };
  if (c.lastSyncedAt !== null) return { text: `Last synced ${sinceText(nowSeconds - c.lastSyncedAt)}`, tone: 'muted' };
  return { text: 'Never synced', tone: 'muted' };
}

export type UpcomingWindow = 'today' | 'todayAndTomorrow' | 'threeDays' | 'sevenDays';

export const UPCOMING_WINDOWS: readonly { value: UpcomingWindow; label: string }[] = [
  { value: 'today', label: 'Today only' },
  { value: 'todayAndTomorrow', label: 'Today and tomorrow' },
  { value: 'threeDays', label: 'The next 3 days' },
  { value: 'sevenDays', label: 'The next 7 days' },
];

export function upcomingWindowOf(value: unknown): UpcomingWindow {
  return UPCOMING_WINDOWS.some((w) => w.value === value) ? (value as UpcomingWindow) : 'sevenDays';
}

const SOURCE_NAMES: Readonly<Record<string, string>> = { meet: 'Google Meet', zoom: 'Zoom', teams: 'Microsoft Teams' };

export const sourceName = (id: string): string => SOURCE_NAMES[id] ?? id;

/**
 * The stored restriction after one source is switched: kept in the order the
 * back end lists the sources, and `null` (every source) once none is left.
 */
export function toggleSource(current: readonly string[], listed: readonly string[], id: string, on: boolean): string[] | null {
  const chosen = new Set(current);
  if (on) chosen.add(id);
  else chosen.delete(id);
  const next = [...listed.filter((s) => chosen.has(s)), ...[...chosen].filter((s) => !listed.includes(s))];
  return next.length === 0 ? null : next;
}

export interface ExclusionScan {
  speakers: { label: string | null }[];
  attendeeRowCount: number;
}

export function readScan(value: unknown): ExclusionScan {
  const r = record(value);
  const speakers = Array.isArray(r?.speakers) ? r.speakers.map((s) => ({ label: text(record(s)?.label) })) : [];
  const count = seconds(r?.attendeeRowCount);
  return { speakers, attendeeRowCount: count !== null && count > 0 ? Math.floor(count) : 0 };
}

/** The notice over a scan that found something: the people, then the attendee rows; null when nothing matched. */
export function scanNotice(scan: ExclusionScan): string[] | null {
  const people = scan.speakers.length;
  const rows = scan.attendeeRowCount;
  if (people === 0 && rows === 0) return null;
  const records = rows === 1 ? 'attendee record' : 'attendee records';
  if (people === 0) return [`${rows} ${rows === 1 ? 'attendee record matches' : 'attendee records match'} from past meetings.`];
  const names = scan.speakers.map((s) => (s.label && s.label.trim() ? s.label : '(unnamed)'));
  const listed = people > 3 ? `${names.slice(0, 3).join(', ')}, and ${people - 3} more` : names.join(', ');
  const lines = [`${people} ${people === 1 ? 'person matches' : 'people match'}: ${listed}`];
  if (rows > 0) lines.push(`Also ${rows} ${records} from past meetings will be removed.`);
  return lines;
}
