// The General tab: start-up, recording devices and appearance.
import { Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { AppearanceSection } from '../general/AppearanceSection';
import { MicrophoneGroup } from '../general/MicrophoneGroup';
import { SystemAudioGroup } from '../general/SystemAudioGroup';
import type { TabProps } from '../tabProps';

export function GeneralTab({ settings, update }: TabProps) {
  return (
    <div>
      <SettingsSection title="Startup" testId="settings-startup">
        <SettingsRow
          label="Launch at login"
          hint="Open vorma automatically when you log in."
          control={
            <Switch checked={settings.launchAtLogin === true} onChange={(on) => update({ launchAtLogin: on })} aria-label="Launch at login" />
          }
        />
        <SettingsRow
          label="Start hidden"
          hint="Use the tray icon to open the window."
          control={<Switch checked={settings.startHidden === true} onChange={(on) => update({ startHidden: on })} aria-label="Start hidden" />}
        />
      </SettingsSection>
      <MicrophoneGroup settings={settings} update={update} />
      <SystemAudioGroup settings={settings} update={update} />
      <AppearanceSection settings={settings} update={update} />
    </div>
  );
}
