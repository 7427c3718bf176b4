// The language-model provider catalogue: every provider's label, kind, group
// and descriptions, and the line that says where a profile runs. Settings,
// onboarding and the per-meeting levers name providers only through it.
//
//   providerLabel('claudeCli')  // "Claude Code"

export type ProviderKind = 'local' | 'external' | 'none';
export type ProviderGroup = 'On this device' | 'Your subscriptions' | 'External APIs';

export interface ProviderInfo {
  provider: string;
  label: string;
  kind: ProviderKind;
  group: ProviderGroup;
  description: string;
  configurationLine: string;
  /** Offered in the add sheet (openRouter is known only for existing profiles). */
  addable: boolean;
}

const BUILT_IN_DESCRIPTION = 'Bundled. Runs on this device. No setup or key.';

/** The catalogue in the add sheet's order. */
export const PROVIDERS: readonly ProviderInfo[] = [
  {
    provider: 'local',
    label: 'Built-in (Qwen3.5-4B)',
    kind: 'local',
    group: 'On this device',
    description: BUILT_IN_DESCRIPTION,
    configurationLine: BUILT_IN_DESCRIPTION,
    addable: true,
  },
  {
    provider: 'ollama',
    label: 'Ollama',
    kind: 'local',
    group: 'On this device',
    description: 'Run Llama, Qwen, Gemma & more locally.',
    configurationLine: 'A free app that runs open-source models locally on your machine.',
    addable: true,
  },
  {
    provider: 'openAi',
    label: 'OpenAI',
    kind: 'external',
    group: 'External APIs',
    description: 'GPT models. Needs an API key.',
    configurationLine: 'GPT models, billed to your OpenAI account.',
    addable: true,
  },
  {
    provider: 'anthropic',
    label: 'Anthropic',
    kind: 'external',
    group: 'External APIs',
    description: 'Claude models. Needs an API key.',
    configurationLine: 'Claude models, billed to your Anthropic account.',
    addable: true,
  },
  {
    provider: 'custom',
    label: 'Custom',
    kind: 'none',
    group: 'External APIs',
    description: 'Any OpenAI-compatible endpoint.',
    configurationLine: 'Point vorma at any OpenAI-compatible endpoint.',
    addable: true,
  },
  {
    provider: 'claudeCli',
    label: 'Claude Code',
    kind: 'external',
    group: 'Your subscriptions',
    description: 'Use your Claude Code subscription.',
    configurationLine: 'Needs the Claude Code command-line tool, a separate install from the Claude app.',
    addable: true,
  },
  {
    provider: 'codex',
    label: 'Codex',
    kind: 'external',
    group: 'Your subscriptions',
    description: 'Use your OpenAI Codex subscription.',
    configurationLine: 'Needs the Codex command-line tool, a separate install from the ChatGPT app.',
    addable: true,
  },
  {
    provider: 'openRouter',
    label: 'OpenRouter',
    kind: 'external',
    group: 'External APIs',
    description: 'Many models through one OpenRouter key.',
    configurationLine: 'Many models, billed to your OpenRouter account.',
    addable: false,
  },
];

const RUNS_ON: Readonly<Record<string, string>> = {
  local: 'Runs on this computer.',
  ollama: 'Runs on this computer.',
  openAi: "Runs on OpenAI's servers.",
  anthropic: "Runs on Anthropic's servers.",
  openRouter: "Runs on OpenRouter's servers.",
  custom: 'Runs at the address you set.',
  claudeCli: "Runs on Anthropic's servers, through Claude Code.",
  codex: "Runs on OpenAI's servers, through Codex.",
};

/** The groups of the add sheet, in order. */
export const PROVIDER_GROUPS: readonly ProviderGroup[] = ['On this device', 'Your subscriptions', 'External APIs'];

/** The providers the add sheet offers, in catalogue order. */
export const ADDABLE_PROVIDERS: readonly ProviderInfo[] = PROVIDERS.filter((p) => p.addable);

/** The provider's entry, or null for an unknown value. */
export function providerInfo(provider: string): ProviderInfo | null {
  return PROVIDERS.find((p) => p.provider === provider) ?? null;
}

/** The provider's label; an unknown provider is labelled with its own value. */
export function providerLabel(provider: string): string {
  return providerInfo(provider)?.label ?? provider;
}

/** "Runs on this computer." and the like, or null for an unknown provider. */
export function runsOnLine(provider: string): string | null {
  return Object.hasOwn(RUNS_ON, provider) ? RUNS_ON[provider]! : null;
}
