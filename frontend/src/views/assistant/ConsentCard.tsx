// The card of a waiting consent request: what the assistant wants to run, and
// the answers. Nothing runs until one is chosen.
import { useState } from 'react';
import { Button } from '../../components/shared';
import { showFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import { consentTexts } from './turnTexts';
import type { ConsentRequest } from './types';

export function ConsentCard({ consent, name }: { consent: ConsentRequest; name: string | null }) {
  const { agent } = useAssistant();
  const [busy, setBusy] = useState(false);
  const texts = consentTexts(consent, name);
  const decide = (answer: 'allow' | 'decline' | 'alwaysAllow') => {
    setBusy(true);
    agent
      .decide(consent.id, answer)
      .catch((error: unknown) => {
        // The card goes with the request, so the failure shows in the window's error line.
        showFailure(error, 'That is no longer waiting.');
        useAgentWindowStore.getState().setConsent(null);
      })
      .finally(() => setBusy(false));
  };
  return (
    <section data-testid="consent-card" className="mt-3 rounded-lg border border-line bg-elevated p-3 text-sm">
      <h3 className="font-medium text-ink">{texts.heading}</h3>
      {consent.kind === 'command' ? (
        <pre className="selectable-text mt-2 overflow-x-auto whitespace-pre-wrap rounded bg-sunken p-2 font-mono text-xs">
          {consent.command}
        </pre>
      ) : (
        <p className="selectable-text mt-2 text-ink-2">{consent.command}</p>
      )}
      {consent.outside && (
        <p className="mt-2 truncate text-rec-ink" title={consent.outside}>
          {`It reaches outside your folder: ${consent.outside}`}
        </p>
      )}
      <p className="mt-2 text-ink-3">Nothing runs until you choose.</p>
      <div className="mt-2 flex flex-wrap gap-2">
        <Button size="sm" kind="primary" disabled={busy} onClick={() => decide('allow')}>
          Allow
        </Button>
        <Button size="sm" disabled={busy} onClick={() => decide('decline')}>
          {texts.decline}
        </Button>
      </div>
      {texts.always && (
        <div className="mt-2">
          <Button size="sm" kind="ghost" disabled={busy} onClick={() => decide('alwaysAllow')}>
            {texts.always.label}
          </Button>
          <p className="mt-1 text-xs text-ink-3">{texts.always.hint}</p>
        </div>
      )}
      {texts.notes.map((note) => (
        <p key={note} className="mt-1 text-xs text-ink-3">
          {note}
        </p>
      ))}
    </section>
  );
}
