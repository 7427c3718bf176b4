// The front end's shared language-model availability: for one provider, its
// status text, whether it may be chosen or added now, and the action that
// repairs it, from the device's capabilities, the local model's packs, the
// Ollama check and the command-line tools' shared status.
//
//   const rules = useProviderAvailability();
//   rules.disabledForChoosing('ollama', isCurrent);
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { errorText } from '../../bridge/pending';
import { queryKeys } from '../../query/keys';
import { addToast } from '../../stores/toastStore';
import { usePage } from '../../windows/PageContext';
import { useDownloadStore } from '../health/downloads';
import {
  actionPlanOf,
  combinePacks,
  disabledForAddingOf,
  disabledForChoosingOf,
  readDeviceFacts,
  statusTextOf,
  type AvailabilityFacts,
} from './availabilityRules';
import { checkCliTool, cliToolOf, useCliRecheckOnFocus, useCliStatus, useCliStatusStore, type CliChecker, type CliTool } from './cliStatus';

export interface ProviderAction {
  label: string;
  busy: boolean;
  run(): void;
}

export interface ProviderAvailability {
  statusText(provider: string): string | null;
  disabledForChoosing(provider: string, isCurrentChoice: boolean): boolean;
  disabledForAdding(provider: string): boolean;
  action(provider: string): ProviderAction | null;
}

const ALL_CHECKED = ['ollama', 'claudeCli', 'codex'] as const;

export interface AvailabilityOptions {
  /** Re-check the checked command-line tools whenever the window regains focus (the settings view). */
  recheckOnFocus?: boolean;
}

/**
 * The availability answers. `providers` narrows which outside checks run
 * (Ollama, the command-line tools) to the providers the view shows; all by default.
 */
export function useProviderAvailability(
  providers: readonly string[] = ALL_CHECKED,
  { recheckOnFocus = false }: AvailabilityOptions = {},
): ProviderAvailability {
  const { bridge, core, queries } = usePage();
  const capabilities = useQuery({
    ...(queries?.deviceCapabilities ?? {
      queryKey: queryKeys.deviceCapabilities,
      queryFn: () => core?.call('device_capabilities_get') ?? null,
    }),
    enabled: queries !== null || core !== null,
  });
  const models = useDownloadStore((s) => s.state?.models);
  const downloadKnown = useDownloadStore((s) => s.state !== null);

  const checker = useMemo<CliChecker | null>(
    () => (bridge ? (tool: CliTool) => (tool === 'claude' ? bridge.settings.checkClaudeCli() : bridge.settings.checkCodexCli()) : null),
    [bridge],
  );
  const tools = useMemo(() => [...new Set(providers.map(cliToolOf).filter((t): t is CliTool => t !== null))], [providers.join(',')]);
  const cli = useCliStatus(tools, checker);
  useCliRecheckOnFocus(checker, recheckOnFocus);
  const inFlight = useCliStatusStore((s) => s.inFlight);

  const wantsOllama = providers.includes('ollama');
  const [ollamaRunning, setOllamaRunning] = useState<boolean | null>(null);
  useEffect(() => {
    if (!bridge || !wantsOllama) return;
    let alive = true;
    // A failed check counts as not running.
    bridge.settings.checkOllama().then(
      (v) => alive && setOllamaRunning(v === true),
      () => alive && setOllamaRunning(false),
    );
    return () => {
      alive = false;
    };
  }, [bridge, wantsOllama]);

  const [downloadStarting, setDownloadStarting] = useState(false);
  const startDownload = useCallback(() => {
    if (!core) return;
    setDownloadStarting(true);
    core
      .call('download_local_llm')
      .catch((error: unknown) => addToast('error', "Couldn't start download", errorText(error)))
      .finally(() => setDownloadStarting(false));
  }, [core]);

  const facts: AvailabilityFacts = useMemo(
    () => ({
      device: readDeviceFacts(capabilities.data, capabilities.isPending && capabilities.fetchStatus !== 'idle'),
      downloadKnown,
      localPacks: combinePacks(models?.llmModel?.status, models?.llmServer?.status),
      ollamaRunning,
      cli,
    }),
    [capabilities.data, capabilities.isPending, capabilities.fetchStatus, downloadKnown, models, ollamaRunning, cli],
  );

  return useMemo(
    () => ({
      statusText: (provider) => statusTextOf(provider, facts),
      disabledForChoosing: (provider, isCurrent) => disabledForChoosingOf(provider, isCurrent, facts),
      disabledForAdding: (provider) => disabledForAddingOf(provider, facts),
      action: (provider) => {
        const plan = actionPlanOf(provider, facts);
        if (!plan) return null;
        switch (plan.kind) {
          case 'downloadLocal':
            return { label: plan.label, busy: downloadStarting, run: startDownload };
          case 'recheckCli': {
            const busy = inFlight[plan.tool] !== undefined;
            return {
              label: busy ? 'Checking…' : plan.label,
              busy,
              run: () => {
                if (checker) void checkCliTool(plan.tool, checker);
              },
            };
          }
          case 'openCliFix':
            return {
              label: plan.label,
              busy: false,
              run: () => {
                bridge?.settings
                  .openCliFix(plan.tool, plan.state)
                  .catch((error: unknown) => console.error('[useProviderAvailability] open fix failed:', error));
              },
            };
        }
      },
    }),
    [facts, downloadStarting, startDownload, inFlight, checker, bridge],
  );
}
