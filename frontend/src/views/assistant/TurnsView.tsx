// The conversation: one turn shown at a time, the rest rendered but hidden,
// with the cards that wait for the user below.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useUserSpeakerStore } from '../meeting/speakers/stores';
import { useAgentWindowStore } from './agentWindowStore';
import { ConsentCard } from './ConsentCard';
import { nearBottom, scrollEdges, shownIndex, type Edges, type StepperPick } from './shownTurn';
import { SwitchOfferCard } from './SwitchOfferCard';
import { TurnEntry } from './TurnEntry';
import { TurnsHeader } from './TurnsHeader';
import { NO_LOOK } from './types';

export function TurnsView() {
  const turns = useAgentWindowStore((s) => s.turns);
  const seenAt = useAgentWindowStore((s) => s.seenAt);
  const consent = useAgentWindowStore((s) => s.consent);
  const offer = useAgentWindowStore((s) => s.switchOffer);
  const profile = useAgentWindowStore((s) => s.profile);
  const look = useAgentWindowStore((s) => s.look) ?? NO_LOOK;
  const asked = useAgentWindowStore((s) => s.shownTurn);
  const userSpeakerId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  const listed = useMemo(() => turns.filter((t) => !t.quiet), [turns]);
  const [pick, setPick] = useState<StepperPick | null>(null);

  useEffect(() => {
    if (asked === null) return;
    const at = listed.findIndex((t) => t.id === asked);
    if (at < 0) return;
    setPick({ index: at, count: listed.length });
    useAgentWindowStore.getState().setShownTurn(null);
  }, [asked, listed]);

  const index = shownIndex(listed.length, pick);
  const shown = listed[index] ?? null;
  const name = profile?.name || look.name || null;
  const orphanConsent = consent && !listed.some((t) => t.id === consent.turn) ? consent : null;

  const scroller = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const following = useRef(false);
  const [edges, setEdges] = useState<Edges>('none');
  const markEdges = () => {
    const el = scroller.current;
    if (!el) return;
    setEdges(scrollEdges(el.scrollTop, el.scrollHeight, el.clientHeight));
    following.current = nearBottom(el.scrollTop, el.scrollHeight, el.clientHeight);
  };

  const shownId = shown?.id ?? null;
  const shownWorking = shown?.status === 'working';
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el || shownId === null) return;
    el.scrollTop = shownWorking ? el.scrollHeight : 0;
    markEdges();
    // Only a change of the shown turn jumps; its status changing does not.
  }, [shownId]);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (following.current) el.scrollTop = el.scrollHeight;
      markEdges();
    });
    observer.observe(inner);
    return () => observer.disconnect();
  }, []);

  return (
    <>
      <TurnsHeader
        turn={shown}
        seenAt={shown ? seenAt[shown.id] : undefined}
        userSpeakerId={userSpeakerId}
        profile={profile}
        position={index + 1}
        count={listed.length}
        onStep={(delta) => setPick({ index: Math.min(Math.max(index + delta, 0), listed.length - 1), count: listed.length })}
      />
      <div
        ref={scroller}
        data-turns-scroller
        data-edges={edges}
        onScroll={markEdges}
        className="min-h-0 flex-1 overflow-y-auto"
      >
        <div ref={content}>
          {listed.map((turn) => (
            <TurnEntry key={turn.id} turn={turn} hidden={turn !== shown} look={look} consent={consent} name={name} />
          ))}
          {orphanConsent && <ConsentCard consent={orphanConsent} name={name} />}
          {offer && <SwitchOfferCard offer={offer} />}
        </div>
      </div>
    </>
  );
}
