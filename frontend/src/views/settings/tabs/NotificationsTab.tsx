// The Notifications tab: which notification cards vorma shows, where and for
// how long. With notifications off every other control is disabled and keeps
// its value.
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { Button, Select, Switch } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';
import { CornerPicker } from '../recording/CornerPicker';
import {
  afterMeetingKinds,
  DURATION_OPTIONS,
  kindOn,
  kindPartial,
  MEETING_STARTING_OPTIONS,
  meetingStartingPartial,
  meetingStartingValue,
  notificationsPartial,
  readNotifications,
  RECORDING_KINDS,
  UPDATE_KINDS,
  type NotificationKind,
  type NotificationSettings,
} from '../recording/notifications';

function KindRows({ kinds, n, off, update }: { kinds: readonly NotificationKind[]; n: NotificationSettings; off: boolean; update: TabProps['update'] }) {
  return kinds.map((k) => (
    <SettingsRow
      key={k.kind}
      label={k.label}
      hint={k.description}
      control={<Switch aria-label={k.label} checked={kindOn(n, k.kind)} disabled={off} onChange={(v) => update(kindPartial(k.kind, v))} />}
    />
  ));
}

export function NotificationsTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const n = readNotifications(settings);
  const off = !n.enabled;
  const assistant = (settings.experimental as { assistant?: unknown } | undefined)?.assistant === true;
  const showTest = () => {
    bridge?.notifications.showTest().catch((e: unknown) => console.error('[NotificationsTab] test notification failed:', e));
  };
  return (
    <div data-testid="notifications-tab">
      <SettingsSection>
        <SettingsRow
          label="Allow notifications"
          control={<Switch aria-label="Allow notifications" checked={n.enabled} onChange={(v) => update(notificationsPartial({ enabled: v }))} />}
        />
      </SettingsSection>

      <SettingsSection title="Delivery">
        <SettingsRow
          label="Screen corner"
          hint="Because sometimes that top-right corner gets a little crowded."
          control={<CornerPicker value={n.position} disabled={off} onChange={(position) => update(notificationsPartial({ position }))} />}
        />
        <SettingsRow
          label="Auto-dismiss"
          control={
            <Select
              aria-label="Auto-dismiss"
              value={String(n.displayDurationMs)}
              options={DURATION_OPTIONS}
              disabled={off}
              onChange={(v) => update(notificationsPartial({ displayDurationMs: Number(v) }))}
            />
          }
        />
        <SettingsRow
          label="Suppress while recording"
          hint="Update notifications don't show while you're recording."
          control={
            <Switch
              aria-label="Suppress while recording"
              checked={n.suppressDuringMeeting}
              disabled={off}
              onChange={(v) => update(notificationsPartial({ suppressDuringMeeting: v }))}
            />
          }
        />
        <SettingsRow
          label="Test notification"
          control={
            <Button size="sm" disabled={off} onClick={showTest}>
              Show
            </Button>
          }
        />
      </SettingsSection>

      <SettingsSection title="Recording">
        <KindRows kinds={RECORDING_KINDS} n={n} off={off} update={update} />
      </SettingsSection>

      <SettingsSection title="Meetings">
        <SettingsRow
          label="Meeting starting"
          hint="A heads-up before a scheduled meeting begins."
          control={
            <Select
              aria-label="Meeting starting"
              value={meetingStartingValue(n)}
              options={MEETING_STARTING_OPTIONS}
              disabled={off}
              onChange={(v) => update(meetingStartingPartial(v))}
            />
          }
        />
      </SettingsSection>

      <SettingsSection title="Updates">
        <KindRows kinds={UPDATE_KINDS} n={n} off={off} update={update} />
      </SettingsSection>

      <SettingsSection title="After a meeting">
        <KindRows kinds={afterMeetingKinds(assistant)} n={n} off={off} update={update} />
      </SettingsSection>
    </div>
  );
}
