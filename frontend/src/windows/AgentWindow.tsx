// The assistant window's root: it follows the assistant's events into the
// window's store and draws the card, or the shared error state when the page
// cannot reach the assistant.
//   <AgentWindow />   (page "index.html?window=agent")
import { useEffect, useMemo, useRef, useState } from 'react';
import { ErrorState } from '../components/shared';
import { backendOf } from '../shell/starters';
import { AssistantContext } from '../views/assistant/AssistantContext';
import { AssistantWindowView } from '../views/assistant/AssistantWindowView';
import { useAgentWindowStore } from '../views/assistant/agentWindowStore';
import { followAssistant } from '../views/assistant/catchUp';
import { usePage } from './PageContext';

export function AgentWindow() {
  const { bridge, channel } = usePage();
  const field = useRef<HTMLTextAreaElement | null>(null);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  const services = useMemo(() => (bridge ? { agent: bridge.agent, settings: bridge.settings } : null), [bridge]);

  useEffect(() => {
    if (!channel) return;
    return followAssistant(backendOf(channel), useAgentWindowStore, {
      focus: () => field.current?.focus(),
      failed: (error) => setFailure({ error }),
    });
  }, [channel]);

  if (!services) return <ErrorState message="The assistant is not reachable from this page." />;
  if (failure) return <ErrorState error={failure.error} className="h-screen" />;
  return (
    <AssistantContext.Provider value={services}>
      <div data-testid="window-agent" className="h-screen">
        <AssistantWindowView field={field} />
      </div>
    </AssistantContext.Provider>
  );
}
