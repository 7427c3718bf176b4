// The part of an answer meant to be said aloud, with how far it has been said.
import { useState, type ReactNode } from 'react';
import { Button, cn } from '../../components/shared';
import { errorText } from '../../bridge/pending';
import { logFailure, useAssistant } from './AssistantContext';
import type { SpokenPart } from './turnTexts';

export function SpokenPartView({ part, turnId }: { part: SpokenPart; turnId: string }) {
  const { agent } = useAssistant();
  const [failed, setFailed] = useState<string | null>(null);
  const dim = part.kind === 'notSaid';
  const quoted = (children: ReactNode) => (
    <p data-testid="spoken-part" className={cn('font-serif text-base italic', dim ? 'text-ink-3' : 'text-ink')}>
      <span aria-hidden className="text-xl">“</span>
      {children}
      <span aria-hidden className="text-xl">”</span>
    </p>
  );
  if (part.kind === 'saying')
    return (
      <div className="flex items-start gap-2">
        <span role="img" aria-label="Being said" className="mt-1 flex h-3 items-end gap-px">
          {[0, 1, 2, 3].map((i) => (
            <span key={i} className="w-0.5 motion-safe:animate-pulse bg-accent" style={{ height: `${40 + i * 15}%`, animationDelay: `${i * 120}ms` }} />
          ))}
        </span>
        {quoted(
          <>
            <span>{part.heard}</span>
            <span>{part.now}</span>
            <span className="text-ink-3">{part.rest}</span>
          </>,
        )}
        <Button size="sm" kind="ghost" onClick={() => void agent.stopSpeaking(turnId).catch(logFailure('stop speaking'))}>
          Stop
        </Button>
      </div>
    );
  return (
    <div>
      {part.text && quoted(part.text)}
      {part.kind === 'notSaid' && part.reason && <p className="text-xs text-ink-3">{part.reason}</p>}
      {part.kind === 'said' && part.again && (
        <Button
          size="sm"
          kind="ghost"
          onClick={() => {
            setFailed(null);
            agent.sayAgain(turnId).catch((error: unknown) => setFailed(errorText(error)));
          }}
        >
          Hear it again
        </Button>
      )}
      {failed && <p className="text-xs text-rec-ink">{failed}</p>}
    </div>
  );
}
