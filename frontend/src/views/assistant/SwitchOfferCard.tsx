// The offer to move the assistant to another folder after a spoken request.
import { Button } from '../../components/shared';
import { showFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import type { SwitchOffer } from './types';

export function SwitchOfferCard({ offer }: { offer: SwitchOffer }) {
  const { agent } = useAssistant();
  const clear = () => useAgentWindowStore.getState().setSwitchOffer(null);
  const confirm = () => {
    agent.confirmSwitch(offer.workspaceId, offer.grants).then(
      (switched) => {
        if (switched === true) clear();
      },
      (error: unknown) => {
        console.error('[agent] spoken switch', error);
        showFailure(undefined, "Couldn't switch to that folder.");
      },
    );
  };
  return (
    <section data-testid="switch-offer" className="mt-3 rounded-lg border border-line bg-elevated p-3 text-sm">
      <p className="font-medium text-ink">{`Switch to ${offer.name}?`}</p>
      <div className="mt-2 flex gap-2">
        <Button size="sm" kind="primary" onClick={confirm}>
          Switch
        </Button>
        <Button size="sm" onClick={clear}>
          Not now
        </Button>
      </div>
      {offer.grants && <p className="mt-2 text-xs text-ink-3">{offer.grants}</p>}
    </section>
  );
}
