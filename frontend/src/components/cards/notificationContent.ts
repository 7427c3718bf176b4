// What a notification card says and how it looks, by the notification's type:
// title, subtitle, tone, the dismissing button's label, whether any action is
// primary, and which actions need a second click.
//
//   const c = notificationContent({ id: 'n1', type: 'meeting.starting', data: { minutesUntilStart: 5 } });
//   c.subtitle === 'Starts in 5 minutes'

import { isRecord, num, str } from '../../stores/backend';
import { time, timeRange } from '../../format/dates';

export interface CardNotification {
  id: string;
  type: string;
  timestamp?: number;
  data: Record<string, unknown>;
}

export interface CardAction {
  id: string;
  label: string;
}

/** The tone tokens a card is drawn in. */
export type CardTone = 'rec' | 'info' | 'accent' | 'good' | 'warn' | 'ink-3';

export interface NotificationContent {
  title: string;
  subtitle: string;
  accentClass: CardTone;
  safeLabel: string;
  /** No action is styled as primary. */
  quietActions: boolean;
  /** Action ids that need a second click. */
  dangerActions: readonly string[];
}

type Data = Record<string, unknown>;

/** A non-empty text field of the data, else null. */
function text(data: Data, key: string): string | null {
  const v = str(data[key]);
  return v !== null && v.trim() !== '' ? v : null;
}

/** The application's short name, else its name. */
export function appName(data: Data): string | null {
  return text(data, 'appShortName') ?? text(data, 'appName');
}

const COUNT_WORDS: Record<number, string> = { 2: 'Two', 3: 'Three', 4: 'Four', 5: 'Five' };

/** "Two" to "Five", else the digits. */
export function countWord(n: number): string {
  return COUNT_WORDS[n] ?? String(n);
}

const minutes = (n: number) => (n === 1 ? '1 minute' : `${n} minutes`);

/** " (" + the time range + ")" when both scheduled times are given, else nothing. */
function rangeSuffix(data: Data): string {
  const start = num(data.scheduledStart);
  const end = num(data.scheduledEnd);
  return start !== null && end !== null ? ` (${timeRange(start, end)})` : '';
}

const isManual = (data: Data) => data.startedOrigin === 'manual';

function startingSubtitle(data: Data): string {
  const m = num(data.minutesUntilStart);
  if (m === null) return 'Starting soon';
  if (m <= 0) return 'Starting now';
  return `Starts in ${minutes(m)}`;
}

function startedSubtitle(data: Data, title: string | null, app: string | null): string {
  if (title !== null) {
    return !isManual(data) && app !== null ? `A call in ${app} matched your calendar` : 'Linked to an event in your calendar';
  }
  if (isManual(data)) return 'Recording until you stop it';
  return app !== null ? `Started when a call began in ${app}` : 'Started when a call began';
}

function candidatesSubtitle(data: Data): string {
  const n = num(data.candidateCount) ?? 0;
  if (n > 1) return `${countWord(n)} calendar events match this call`;
  if (n === 1) return 'A calendar event matches this call';
  return 'Do you want to record this call?';
}

function quietTitle(data: Data): string {
  const m = num(data.silentMinutes);
  return m !== null && m >= 1 ? `No one has spoken for ${minutes(m)}` : 'No one has spoken for a while';
}

function summaryFailedTitle(data: Data, title: string | null): string {
  if (title !== null) return `Couldn't summarise ${title}`;
  const started = num(data.meetingStartedAt);
  return `Couldn't summarise your meeting${started !== null ? ` from ${time(started)}` : ''}`;
}

function proposalSubtitle(data: Data): string {
  const n = num(data.proposedActions) ?? 1;
  return n === 1 ? 'The assistant could do one thing' : `The assistant could do ${countWord(n).toLowerCase()} things`;
}

const base = (tone: CardTone, title: string, subtitle: string, extra: Partial<NotificationContent> = {}): NotificationContent => ({
  title,
  subtitle,
  accentClass: tone,
  safeLabel: 'OK',
  quietActions: false,
  dangerActions: [],
  ...extra,
});

const QUIET = { quietActions: true };
const DISCARDABLE = { safeLabel: 'Keep this recording', quietActions: true, dangerActions: ['discard'] };

/** The card's texts and styles for a notification; unknown types get a neutral "Notification". */
export function notificationContent(n: CardNotification): NotificationContent {
  const d = n.data;
  const title = text(d, 'meetingTitle');
  const app = appName(d);
  switch (n.type) {
    case 'call.inProgress':
      return base('accent', app !== null ? `${app} is using your microphone` : 'A call is in progress', candidatesSubtitle(d), {
        safeLabel: "Don't record",
      });
    case 'meeting.starting':
      return base('info', (title ?? 'Upcoming event') + rangeSuffix(d), startingSubtitle(d), { safeLabel: 'Dismiss' });
    case 'recording.started':
      return base('rec', title !== null ? `Recording ${title}${rangeSuffix(d)}` : 'Recording started', startedSubtitle(d, title, app), {
        quietActions: true,
        dangerActions: ['decline'],
      });
    case 'recording.unlinked':
      return base('rec', title !== null ? `Unlinked from ${title}` : 'Event unlinked', 'Recording as a new meeting', QUIET);
    case 'recording.kept':
      return base('ink-3', 'The recording was already saved', 'You can delete it from Meetings');
    case 'recording.quiet':
      if (d.quietReason === 'noAutoStop')
        return base('rec', `Still recording ${title ?? 'this meeting'}`, 'This call is set to stop manually', QUIET);
      return base(
        'info',
        quietTitle(d),
        app !== null ? `Still recording until ${app} releases the microphone` : 'Still recording until you stop it',
        QUIET,
      );
    case 'recording.disclosure':
      return base('info', "Let people know you're recording", 'Everyone on this call is being transcribed');
    case 'recording.autoStopped':
      return base('ink-3', `Stopped recording ${title ?? 'this meeting'}`, `${app ?? 'The call app'} released the microphone`, QUIET);
    case 'recording.discardable':
      if (d.discardableReason === 'nothingCaptured')
        return base('ink-3', 'No speech was recorded', 'Nothing was heard from you or anyone else', DISCARDABLE);
      return base('accent', 'Only your voice was recorded', 'No one else was heard on this call', DISCARDABLE);
    case 'summary.failed':
      return base('warn', summaryFailedTitle(d, title), 'The summary stopped before it finished', QUIET);
    case 'update.available': {
      // Only an explicit false means the update still has to be downloaded.
      const downloaded = d.downloaded !== false;
      const version = text(d, 'version');
      const state = downloaded ? 'ready' : 'available';
      return base(
        'info',
        version !== null ? `Update ${version} ${state}` : `Update ${state}`,
        downloaded ? 'Restart to install the latest version' : 'Open vorma to download and install it',
        downloaded ? { safeLabel: 'Restart later' } : QUIET,
      );
    }
    case 'update.installed': {
      const version = text(d, 'version');
      return base('good', version !== null ? `Updated to v${version}` : 'Updated successfully', 'Installed and running', QUIET);
    }
    case 'agent.proposal':
      return base('ink-3', 'Next steps from your meeting', proposalSubtitle(d), QUIET);
    case 'agent.left':
      return base('info', 'The assistant window is hidden', 'It will reappear before your next meeting', QUIET);
    case 'notification.test':
      return base('info', 'Notifications appear here', 'They disappear based on your Auto-dismiss setting');
    default:
      return base('ink-3', 'Notification', '');
  }
}

const UNDER_WAY = new Set(['recording.started', 'recording.unlinked', 'recording.quiet', 'recording.disclosure']);

/** Whether the card speaks of a recording that is still running (it shows a pulsing dot). */
export function recordingUnderWay(type: string): boolean {
  return UNDER_WAY.has(type);
}

/** The actions of a notification's data, in order; entries without an id are left out. */
export function notificationActions(data: Data): CardAction[] {
  const list = Array.isArray(data.actions) ? data.actions : [];
  return list
    .filter(isRecord)
    .map((a) => ({ id: str(a.id) ?? '', label: str(a.label) ?? str(a.id) ?? '' }))
    .filter((a) => a.id !== '');
}

/**
 * A notification record as the back end sends it (`id`, `type`, `timestamp`,
 * `data`). A record without a `data` object is read as its own data.
 */
export function readNotification(id: string, value: unknown): CardNotification {
  const v = isRecord(value) ? value : {};
  const timestamp = num(v.timestamp);
  return {
    id: str(v.id) ?? id,
    type: str(v.type) ?? '',
    ...(timestamp !== null ? { timestamp } : {}),
    data: isRecord(v.data) ? v.data : v,
  };
}
