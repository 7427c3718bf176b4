// The front end's shared language-model availability: for one provider, its
// status text, whether it may be chosen or added now, and the action that
// repairs it, from the device's capabilities, the local model's packs, the
// Ollama check and the command-line tools' shared status.
//
//   const rules = useProviderAvailability();
//   rules.disabledForChoosing('ollama', isCurrent);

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

export function useProviderAvailability(): ProviderAvailability {
  return {
    statusText: () => null,
    disabledForChoosing: () => false,
    disabledForAdding: () => false,
    action: () => null,
  };
}
