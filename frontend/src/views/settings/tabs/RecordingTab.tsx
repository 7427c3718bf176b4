// The Recording behaviour tab: what starts and stops a recording by itself,
// how recordings are titled, what audio is kept, the recording hotkeys and
// the meeting tags.
import { HotkeyField, hotkeyConflicts, SettingsRow, SettingsSection } from '../../../components/settings';
import { Select, Switch } from '../../../components/shared';
import type { TabProps } from '../tabProps';
import { RETENTION_OPTIONS, retentionPartial, retentionValue } from '../recording/retention';
import { Stepper } from '../recording/Stepper';
import { TagManager } from '../recording/TagManager';
import { WhenCallStartsRow } from '../recording/WhenCallStartsRow';

const on = (v: unknown) => v === true;
const accelerator = (v: unknown) => (typeof v === 'string' ? v : null);

export function RecordingTab({ settings, update }: TabProps) {
  const toggle = (key: string, label: string, disabled = false) => (
    <Switch aria-label={label} checked={on(settings[key])} disabled={disabled} onChange={(v) => update({ [key]: v })} />
  );
  const autoStop = on(settings.autoStopEnabled);
  const audio = on(settings.audioRecordingEnabled);
  return (
    <div data-testid="recording-tab">
      <SettingsSection title="Starting">
        <WhenCallStartsRow />
        <SettingsRow
          label="Detection delay"
          hint="How long vorma waits before it starts recording after detecting a call. Increase if recordings sometimes start when you're not actually in a meeting."
          control={
            <Stepper name="detection delay" value={settings.micMonitorDebounce} min={1} max={5} onChange={(v) => update({ micMonitorDebounce: v })} />
          }
        />
        <SettingsRow
          label="Link to calendar events"
          hint="A new recording adopts the title and attendees of a nearby event. Turn off to keep recordings separate."
          control={toggle('autoLinkRecordingsToMeetings', 'Link to calendar events')}
        />
      </SettingsSection>

      <SettingsSection title="Stopping">
        <SettingsRow
          label="Automatically stop recording when a call ends"
          hint="Recordings vorma starts for a call, and calls you join from vorma, stop when that app stops using the microphone. Recordings you start any other way run until you stop them."
          control={toggle('autoStopEnabled', 'Automatically stop recording when a call ends')}
        />
        <SettingsRow
          label="Auto-stop grace period"
          muted={!autoStop}
          hint="After the call's app stops using the microphone, vorma waits this long before stopping in case you quickly rejoin."
          control={
            <Stepper
              name="auto-stop grace period"
              value={settings.autoStopGracePeriod}
              min={0}
              max={30}
              disabled={!autoStop}
              onChange={(v) => update({ autoStopGracePeriod: v })}
            />
          }
        />
        <SettingsRow
          label="Delete calls nobody joined"
          hint="When a call ends and vorma heard no one but you, it removes the recording. If you spoke for a while, it asks first."
          control={toggle('deleteUnjoinedCalls', 'Delete calls nobody joined')}
        />
      </SettingsSection>

      <SettingsSection title="Titles">
        <SettingsRow
          label="Name recordings after the people in them"
          hint={'When no summary names a recording, vorma calls it after the people in it (their first names joined with "/") instead of "New recording".'}
          control={toggle('nameMeetingsAfterPeople', 'Name recordings after the people in them')}
        />
      </SettingsSection>

      <SettingsSection title="Saved audio">
        <SettingsRow
          label="Record audio"
          hint="Save audio files so you can listen back later. Turn off to keep transcripts only and save disk space."
          control={toggle('audioRecordingEnabled', 'Record audio')}
        />
        <SettingsRow
          nested
          muted={!audio}
          label="Keep separate microphone and system tracks"
          hint="Saves what you said and what you heard as two extra files next to the recording."
          control={toggle('audioSplitTracksEnabled', 'Keep separate microphone and system tracks', !audio)}
        />
        <SettingsRow
          label="Auto-delete recordings after"
          hint="Audio older than this is deleted automatically. Transcripts are always kept."
          control={
            <Select
              aria-label="Auto-delete recordings after"
              value={retentionValue(settings.audioRetentionDays)}
              options={RETENTION_OPTIONS}
              onChange={(v) => update(retentionPartial(v))}
            />
          }
        />
      </SettingsSection>

      <SettingsSection title="Hotkeys">
        <SettingsRow
          label="Toggle recording"
          hint="A global shortcut that starts and stops recording from anywhere, even when vorma isn't focused."
          control={
            <HotkeyField
              action="recording"
              aria-label="Toggle recording"
              value={accelerator(settings.hotkey)}
              conflicts={hotkeyConflicts(settings, 'recording')}
              onChange={(v) => update({ hotkey: v })}
            />
          }
        />
        <SettingsRow
          label="Capture screenshot"
          hint="A global shortcut for capturing a region screenshot during a recording."
          control={
            <HotkeyField
              action="screenshot"
              aria-label="Capture screenshot"
              value={accelerator(settings.screenshotHotkey)}
              conflicts={hotkeyConflicts(settings, 'screenshot')}
              onChange={(v) => update({ screenshotHotkey: v })}
            />
          }
        />
      </SettingsSection>

      <TagManager />
    </div>
  );
}
