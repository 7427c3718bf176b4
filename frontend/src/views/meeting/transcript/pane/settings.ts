// The transcript's layout setting: prose only while the experiment is on.
import { useSettingsStore } from '../../../../stores/settingsStore';

export type TranscriptLayoutName = 'rows' | 'flow';

export function readLayout(settings: Record<string, unknown> | null): { layout: TranscriptLayoutName; proseOffered: boolean } {
  const experimental = settings?.experimental as { proseTranscript?: unknown } | undefined;
  const proseOffered = experimental?.proseTranscript === true;
  return { layout: proseOffered && settings?.transcriptLayout === 'flow' ? 'flow' : 'rows', proseOffered };
}

export function useTranscriptLayoutSetting() {
  const settings = useSettingsStore((s) => s.settings);
  return readLayout(settings);
}

export const chooseLayout = (layout: TranscriptLayoutName) => useSettingsStore.getState().update({ transcriptLayout: layout });
