// The System audio section: which output's sound is recorded as the far side.
import { Select } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';
import { outputHint, outputOptions, outputPartial, readOutputDevices, readSavedOutput, SYSTEM_DEFAULT } from './devices';
import { useDeviceList } from './useDeviceList';

export function SystemAudioGroup({ settings, update }: Omit<TabProps, 'reset'>) {
  const { bridge } = usePage();
  const saved = readSavedOutput(settings.systemAudioOutput);
  const outputs = useDeviceList(
    () => bridge!.audio.listOutputDevices(),
    readOutputDevices,
    null,
    '[SystemAudioGroup] failed to list outputs:',
  );

  return (
    <SettingsSection title="System audio" testId="settings-system-audio">
      <SettingsRow
        label="Record system audio from"
        hint={outputHint(saved, outputs) ?? undefined}
        control={
          <Select
            value={saved?.id ?? SYSTEM_DEFAULT}
            // Until the list is read the saved output is still offered, so the select names it.
            options={outputOptions(outputs ?? [], saved)}
            onChange={(value) => {
              const partial = outputPartial(value, outputs ?? [], saved);
              if (partial) update(partial);
            }}
            aria-label="Record system audio from"
            className="w-72"
          />
        }
      />
    </SettingsSection>
  );
}
