// The summary model of a meeting as the tab and its buttons need it: the
// settings' profiles and prompts, the profile a recipe resolves to and
// whether it can run on this computer now.
import { useCallback, useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useDownloadStore } from '../../../components/health/downloads';
import { queryKeys } from '../../../query/keys';
import { useSettingsStore } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { useOptionalMeetingDetail } from '../detail/MeetingDetailContext';
import {
  isUsableProfile,
  llmSettings,
  meetingRecipe,
  readUsabilityFacts,
  resolveProfile,
  unusableReason,
  type Recipe,
} from './recipe';

export function useSummaryModel() {
  const { queries } = usePage();
  const settings = useSettingsStore((s) => s.settings);
  const meeting = useOptionalMeetingDetail()?.meeting ?? null;
  const models = useDownloadStore((s) => s.state?.models);
  const capabilities = useQuery({
    ...(queries?.deviceCapabilities ?? { queryKey: queryKeys.deviceCapabilities, queryFn: () => null }),
    enabled: queries !== null,
  });
  const llm = useMemo(() => llmSettings(settings), [settings]);
  const facts = useMemo(() => readUsabilityFacts(capabilities.data, models), [capabilities.data, models]);
  const recipe = useMemo(() => meetingRecipe(meeting), [meeting?.summaryProfileId, meeting?.summaryPromptId]);
  const profile = resolveProfile(llm, recipe);
  const canGenerate = useCallback((r: Recipe) => resolveProfile(llm, r) !== null || r.profileId !== null, [llm]);
  return {
    llm,
    facts,
    recipe,
    profile,
    usable: isUsableProfile(profile, facts),
    /** Why the resolved profile cannot summarise now, in the words its run would fail with. */
    unusableReason: unusableReason(profile, facts),
    /** Settings have loaded and the meeting's recipe resolves to no profile. */
    modelMissing: settings !== null && profile === null,
    canGenerate,
  };
}

export type SummaryModel = ReturnType<typeof useSummaryModel>;
