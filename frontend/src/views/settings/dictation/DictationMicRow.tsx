// "Microphone input": dictation's own microphone, or the one meetings use.
//   <DictationMicRow settings={settings} update={update} />
import { useEffect, useState } from 'react';
import { SettingsRow } from '../../../components/settings';
import { Select } from '../../../components/shared';
import { str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { micHint, readInputDevices, type InputDevice } from './rules';

export function DictationMicRow({ settings, update }: { settings: Settings; update(partial: Settings): void }) {
  const { bridge } = usePage();
  const showAll = settings.showAllAudioDevices === true;
  const saved = str(settings.selectedDictationMicDeviceUID);
  const [devices, setDevices] = useState<InputDevice[]>([]);

  useEffect(() => {
    if (!bridge) return;
    let alive = true;
    bridge.audio.listInputDevices(showAll).then(
      (list) => alive && setDevices(readInputDevices(list)),
      (error: unknown) => console.error('[DictationMicRow] failed to enumerate devices:', error),
    );
    return () => {
      alive = false;
    };
  }, [bridge, showAll]);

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
