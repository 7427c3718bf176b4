// The Language section: one card per recognition option.
import { useQuery } from '@tanstack/react-query';
import { SettingsSection } from '../../../components/settings';
import { queryKeys } from '../../../query/keys';
import { isRecord } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';
import { ASR_OPTIONS } from './asrOptions';
import { AsrCard } from './AsrCard';
import { useModelPacks } from './useModelPacks';

/** Whether this computer's capabilities recommend the fast option; no while they are unknown. */
function useRecommendsFast(): boolean {
  const { queries, core } = usePage();
  const capabilities = useQuery({
    ...(queries?.deviceCapabilities ?? {
      queryKey: queryKeys.deviceCapabilities,
      queryFn: () => core?.call('device_capabilities_get') ?? null,
    }),
    retry: false,
  });
  return isRecord(capabilities.data) && capabilities.data.recommendFastAsr === true;
}

export function LanguageSection({ settings, update }: Omit<TabProps, 'reset'>) {
  const packs = useModelPacks();
  const recommendsFast = useRecommendsFast();
  return (
    <SettingsSection
      title="Language"
      hint="Set transcription up for the languages your meetings happen in. Download an option to make it available, then select to switch. A change made during a recording takes effect when it ends."
      testId="settings-language"
    >
      {ASR_OPTIONS.map((option) => (
        <AsrCard
          key={option.value}
          option={option}
          packs={packs}
          selected={settings.asrModelVersion === option.value}
          recommended={option.value === 'fast' && recommendsFast}
          onSelect={() => update({ asrModelVersion: option.value })}
        />
      ))}
    </SettingsSection>
  );
}
