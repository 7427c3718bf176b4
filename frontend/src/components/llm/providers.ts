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

/** The catalogue in the add sheet's order. */
export const PROVIDERS: readonly ProviderInfo[] = [];

/** The provider's entry, or null for an unknown value. */
export function providerInfo(_provider: string): ProviderInfo | null {
  return null;
}

/** The provider's label; an unknown provider is labelled with its own value. */
export function providerLabel(provider: string): string {
  return providerInfo(provider)?.label ?? provider;
}

/** "Runs on this computer." and the like, or null for an unknown provider. */
export function runsOnLine(_provider: string): string | null {
  return null;
}
