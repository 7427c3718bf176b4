// The Microphone section: whether to follow the call app's microphone, the
// device to record from otherwise, and whether virtual devices are listed.
import { Select, Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';
import { micHint, micOptions, micPartial, micSelectLabel, readInputDevices, SYSTEM_DEFAULT } from './devices';
import { useDeviceList } from './useDeviceList';

export function MicrophoneGroup({ settings, update }: Omit<TabProps, 'reset'>) {
  const { bridge } = usePage();
  const showAll = settings.showAllAudioDevices === true;
  const useCallAppMic = settings.useCallAppMic === true;
  const saved = typeof settings.selectedMicDeviceUID === 'string' ? settings.selectedMicDeviceUID : null;
  const devices =
    useDeviceList(
      () => bridge!.audio.listInputDevices(showAll),
      readInputDevices,
      showAll,
      '[MicrophoneGroup] failed to enumerate input devices:',
    ) ?? [];
  const label = micSelectLabel(useCallAppMic);

  return (
    <SettingsSection title="Microphone" testId="settings-microphone">
      <SettingsRow
        label="Use the call app's microphone"
        hint="When a call app is linked, record from the mic it's using."
        control={<Switch checked={useCallAppMic} onChange={(on) => update({ useCallAppMic: on })} aria-label="Use the call app's microphone" />}
      />
      <SettingsRow
        label={label}
        hint={micHint(saved, devices, showAll) ?? undefined}
        control={
          // A saved device missing from the list shows its raw identifier.
          <Select
            value={saved ?? SYSTEM_DEFAULT}
            options={micOptions(devices)}
            onChange={(value) => update(micPartial(value))}
            aria-label={label}
            className="w-72"
          />
        }
      />
      <SettingsRow
        label="Show all audio devices"
        hint="Include virtual and combined microphones."
        control={<Switch checked={showAll} onChange={(on) => update({ showAllAudioDevices: on })} aria-label="Show all audio devices" />}
      />
    </SettingsSection>
  );
}
