// A provider's availability under its name: the status text and the button
// that puts it right, as the shared availability rules say.
//   <ProviderStatus provider="codex" availability={rules} isCurrentChoice />
import type { ProviderAvailability } from '../../../components/llm/availability';
import { Button } from '../../../components/shared';

export function ProviderStatusText({ provider, availability }: { provider: string; availability: ProviderAvailability }) {
  const text = availability.statusText(provider);
  return text ? <div className="text-xs text-ink-3">{text}</div> : null;
}

export function ProviderActionButton({ provider, availability }: { provider: string; availability: ProviderAvailability }) {
  const action = availability.action(provider);
  if (!action) return null;
  return (
    <Button
      size="sm"
      disabled={action.busy}
      onClick={(e) => {
        e.stopPropagation();
        action.run();
      }}
    >
      {action.label}
    </Button>
  );
}
