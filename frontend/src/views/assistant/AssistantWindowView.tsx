// The assistant window's card: the turns and composer once an assistant is
// set up, else the set-up panel; the footer always. It reports the height its
// content wants and answers the window's keys.
import { useEffect, useRef, type RefObject } from 'react';
import { cn } from '../../components/shared';
import { logFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import { Composer } from './Composer';
import { Footer } from './Footer';
import { watchHeight } from './heightReport';
import { SetupPanel } from './SetupPanel';
import { TurnsHeader } from './TurnsHeader';
import { TurnsView } from './TurnsView';
import { NO_LOOK } from './types';
import { handleWindowKey } from './windowKeys';

export function AssistantWindowView({ field }: { field: RefObject<HTMLTextAreaElement | null> }) {
  const { agent } = useAssistant();
  const profile = useAgentWindowStore((s) => s.profile);
  const loaded = useAgentWindowStore((s) => s.profileLoaded);
  const look = useAgentWindowStore((s) => s.look) ?? NO_LOOK;
  const opens = useAgentWindowStore((s) => s.placement.opens);
  const card = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const el = card.current;
    if (!el) return;
    return watchHeight(el, (height) => void agent.bubbleHeight(height).catch(logFailure('height report')));
  }, [agent]);

  useEffect(() => {
    const key = (e: KeyboardEvent) =>
      handleWindowKey(e, document, {
        hide: () => void agent.bubbleHide().catch(logFailure('hide')),
        copy: (text) => void agent.copy(text).catch((error: unknown) => console.error("Couldn't copy from the assistant's bubble", error)),
      });
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [agent]);

  const ready = loaded && profile !== null;
  return (
    <div className={cn('flex h-full flex-col', opens === 'up' ? 'justify-end' : 'justify-start')}>
      <div
        ref={card}
        data-testid="agent-card"
        data-opens={opens}
        className="relative flex max-h-full min-h-0 flex-col rounded-xl border border-line bg-bg p-2 shadow-xl"
      >
        {ready ? (
          <>
            <TurnsView />
            <Composer field={field} />
          </>
        ) : (
          <>
            <TurnsHeader turn={null} seenAt={undefined} userSpeakerId={null} profile={null} position={0} count={0} onStep={() => {}} />
            {loaded && <SetupPanel look={look} />}
          </>
        )}
        <Footer />
      </div>
    </div>
  );
}
