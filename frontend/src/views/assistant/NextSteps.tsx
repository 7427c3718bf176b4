// The next steps a meeting's wrap-up proposes: do one, skip one, or see the
// turn that carried one out.
import { useState } from 'react';
import { Button } from '../../components/shared';
import { showFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import { doItHint, STEP_STATES } from './turnTexts';
import type { AgentBackend, NextStep } from './types';

interface Props {
  steps: NextStep[];
  backend: AgentBackend | null;
  name: string | null;
}

export function NextSteps({ steps, backend, name }: Props) {
  const { agent } = useAssistant();
  const [busy, setBusy] = useState(false);
  const held = useAgentWindowStore((s) => s.turns);
  const firstOpen = steps.find((s) => s.status === 'open');
  const run = (send: Promise<unknown>, fallback: string) => {
    setBusy(true);
    send.catch((error: unknown) => showFailure(error, fallback)).finally(() => setBusy(false));
  };
  return (
    <section data-testid="next-steps" className="mt-2 text-sm">
      <h3 className="font-medium text-ink">Next, I could</h3>
      {firstOpen && <p className="mt-1 text-xs text-ink-3">{doItHint(firstOpen, backend, name)}</p>}
      <ul className="mt-2 flex flex-col gap-2">
        {steps.map((step) => (
          <li key={step.id} className="rounded-lg border border-line p-2">
            <p className="text-ink">{step.title}</p>
            {step.detail && <p className="text-xs text-ink-2">{step.detail}</p>}
            {step.status === 'open' ? (
              <div className="mt-1 flex gap-2">
                <Button size="sm" kind="primary" disabled={busy} onClick={() => run(agent.doNextStep(step.id), "Couldn't start that step.")}>
                  Do it
                </Button>
                <Button size="sm" disabled={busy} onClick={() => run(agent.skipNextStep(step.id), "Couldn't skip that step.")}>
                  Skip
                </Button>
              </div>
            ) : (
              <div className="mt-1 flex items-center gap-2 text-xs text-ink-3">
                {STEP_STATES[step.status] && <span>{STEP_STATES[step.status]}</span>}
                {step.turn && held.some((t) => t.id === step.turn) && (
                  <button
                    type="button"
                    className="underline"
                    onClick={() => useAgentWindowStore.getState().setShownTurn(step.turn)}
                  >
                    See it
                  </button>
                )}
              </div>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
