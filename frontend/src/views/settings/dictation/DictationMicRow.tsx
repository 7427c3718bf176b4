// "Microphone input": dictation's own microphone, or the one meetings use.
//   <DictationMicRow settings={settings} update={update} />
import { SettingsRow } from '../../../components/settings';
import { Select } from '../../../components/shared';
import { str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { readInputDevices } from '../general/devices';
import { useDeviceList } from '../general/useDeviceList';
import { micHint } from './rules';

export function DictationMicRow({ settings, update }: { settings: Settings; update(partial: Settings): void }) {
  const { bridge } = usePage();
  const showAll = settings.showAllAudioDevices === true;
  const saved = str(settings.selectedDictationMicDeviceUID);
  const devices =
    useDeviceList(
      () => bridge?.audio.listInputDevices(showAll) ?? Promise.resolve([]),
      readInputDevices,
      showAll,
      '[DictationMicRow] failed to enumerate devices:',
    ) ?? [];

  return (
    <SettingsRow
      label="Microphone input"
      hint={micHint(showAll, saved, devices)}
      control={
        <Select
          aria-label="Microphone input"
          className="max-w-64"
          value={saved ?? ''}
          options={[{ value: '', label: 'Same as transcription' }, ...devices.map((d) => ({ value: d.deviceUid, label: d.name }))]}
          onChange={(uid) => update({ selectedDictationMicDeviceUID: uid === '' ? null : uid })}
        />
      }
    />
  );
}
