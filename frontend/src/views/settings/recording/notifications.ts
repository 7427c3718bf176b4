// The Notifications tab's rules: which kinds it lists in which section, and
// the partial document each control writes. A kind's toggle writes only its
// own entry of `types`; the merge on the back end keeps the others.
import type { SelectOption } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';

export interface NotificationKind {
  kind: string;
  label: string;
  description: string;
}

export const RECORDING_KINDS: readonly NotificationKind[] = [
  { kind: 'recording.started', label: 'Recording started', description: 'When vorma detects a call and starts recording.' },
  {
    kind: 'call.inProgress',
    label: 'Call in progress',
    description:
      'When a call starts and vorma is set to ask before recording, or when launching while a call is already active.',
  },
  {
    kind: 'recording.quiet',
    label: 'Still recording',
    description:
      "A nudge when a recording is still running but won't stop on its own, or no one has spoken for a while, so you can stop it.",
  },
  {
    kind: 'recording.autoStopped',
    label: 'Recording stopped',
    description: 'When vorma stops a recording because your call ended, so you can resume it.',
  },
  {
    kind: 'recording.disclosure',
    label: 'Disclosure reminder',
    description: "A nudge when someone else first speaks, so you can tell them you're recording.",
  },
];

export const UPDATE_KINDS: readonly NotificationKind[] = [
  { kind: 'update.available', label: 'Update available', description: 'When a new version of vorma is ready to install.' },
  { kind: 'update.installed', label: 'Update installed', description: 'After vorma updates and restarts.' },
];

const SUMMARY_FAILED: NotificationKind = {
  kind: 'summary.failed',
  label: 'Summary failed',
  description: "When a summary can't be generated in the background.",
};
const AGENT_PROPOSAL: NotificationKind = {
  kind: 'agent.proposal',
  label: 'Assistant next steps',
  description: 'When the assistant has next steps for a meeting that just ended.',
};

/** The kinds of "After a meeting": the assistant's only while it is available. */
export const afterMeetingKinds = (assistant: boolean): NotificationKind[] =>
  assistant ? [SUMMARY_FAILED, AGENT_PROPOSAL] : [SUMMARY_FAILED];

export type Corner = 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';

export const CORNERS: readonly { value: Corner; label: string }[] = [
  { value: 'topLeft', label: 'Top left' },
  { value: 'topRight', label: 'Top right' },
  { value: 'bottomLeft', label: 'Bottom left' },
  { value: 'bottomRight', label: 'Bottom right' },
];

export const DURATION_OPTIONS: readonly SelectOption<string>[] = [3000, 5000, 8000, 10000, 15000].map((ms) => ({
  value: String(ms),
  label: `${ms / 1000} seconds`,
}));

export const MEETING_STARTING_OPTIONS: readonly SelectOption<string>[] = [
  { value: 'off', label: 'Off' },
  { value: '60', label: '1 minute before' },
  { value: '120', label: '2 minutes before' },
  { value: '300', label: '5 minutes before' },
];

/** The `notifications` object of the document, as far as this tab reads it. */
export interface NotificationSettings {
  enabled: boolean;
  position: string;
  displayDurationMs: number;
  suppressDuringMeeting: boolean;
  meetingStartingLeadSecs: number;
  types: Record<string, boolean>;
}

export function readNotifications(settings: Settings): NotificationSettings {
  const n = (settings.notifications ?? {}) as Record<string, unknown>;
  const types: Record<string, boolean> = {};
  if (n.types && typeof n.types === 'object')
    for (const [k, v] of Object.entries(n.types as Record<string, unknown>)) if (typeof v === 'boolean') types[k] = v;
  return {
    enabled: n.enabled !== false,
    position: typeof n.position === 'string' ? n.position : 'topRight',
    displayDurationMs: typeof n.displayDurationMs === 'number' ? n.displayDurationMs : 5000,
    suppressDuringMeeting: n.suppressDuringMeeting === true,
    meetingStartingLeadSecs: typeof n.meetingStartingLeadSecs === 'number' ? n.meetingStartingLeadSecs : 60,
    types,
  };
}

/** A kind is on unless the document says otherwise. */
export const kindOn = (n: NotificationSettings, kind: string) => n.types[kind] !== false;

export const kindPartial = (kind: string, on: boolean): Settings => ({ notifications: { types: { [kind]: on } } });

export const notificationsPartial = (fields: Partial<Omit<NotificationSettings, 'types'>>): Settings => ({
  notifications: fields,
});

/** "off" while the meeting-starting kind is off, else its lead time in seconds. */
export const meetingStartingValue = (n: NotificationSettings) =>
  kindOn(n, 'meeting.starting') ? String(n.meetingStartingLeadSecs) : 'off';

/** "Off" turns the kind off; a lead time turns it on and sets the time in the same write. */
export function meetingStartingPartial(value: string): Settings {
  if (value === 'off') return kindPartial('meeting.starting', false);
  return { notifications: { types: { 'meeting.starting': true }, meetingStartingLeadSecs: Number(value) } };
}
