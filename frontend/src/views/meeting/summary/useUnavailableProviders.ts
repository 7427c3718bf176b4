// Which of the profiles' local servers and command-line agents cannot be
// reached now: asked once each time the model chooser opens.
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import type { LlmProfile } from './recipe';

const CHECKED = ['ollama', 'claudeCli', 'codex'] as const;

export function useUnavailableProviders(profiles: readonly LlmProfile[]): ReadonlySet<string> {
  const { bridge } = usePage();
  const [unavailable, setUnavailable] = useState<ReadonlySet<string>>(new Set());
  const wanted = CHECKED.filter((p) => profiles.some((profile) => profile.provider === p)).join(',');
  useEffect(() => {
    if (!bridge || !wanted) return;
    let alive = true;
    const s = bridge.settings;
    const checks: Record<string, () => Promise<unknown>> = {
      ollama: () => s.checkOllama().then((v) => v === true),
      claudeCli: () => s.checkClaudeCli().then((v) => (v as { available?: unknown } | null)?.available === true),
      codex: () => s.checkCodexCli().then((v) => (v as { available?: unknown } | null)?.available === true),
    };
    // A check that fails counts as not detected.
    void Promise.all(
      wanted.split(',').map((provider) => checks[provider]!().then((ok) => [provider, ok] as const, () => [provider, false] as const)),
    ).then((results) => {
      if (alive) setUnavailable(new Set(results.filter(([, ok]) => !ok).map(([provider]) => provider)));
    });
    return () => {
      alive = false;
    };
  }, [bridge, wanted]);
  return unavailable;
}
