// The ear window's root: the assistant's pill, in a transparent window that
// the back end sizes and moves. Nothing is drawn until the first look.
//   <EarWindow />   (page "index.html?window=ear")

import { useState } from 'react';
import { ErrorState } from '../components/shared/ErrorState';
import { useReducedMotion } from '../components/shared/hooks';
import { EarPill, MeasuringRow } from '../views/ear/EarPill';
import { useEar, type EarPorts } from '../views/ear/useEar';
import { usePage } from './PageContext';

export function EarView({ ports }: { ports: EarPorts }) {
  const reducedMotion = useReducedMotion();
  const ear = useEar(ports, reducedMotion);
  if (ear.pending !== null && !ear.look) return <ErrorState error={ear.pending} className="rounded-lg bg-elevated" />;
  if (!ear.look || !ear.words) return null;
  return (
    <>
      <MeasuringRow ref={ear.measureRef} words={ear.words} />
      {ear.shown && (
        <EarPill look={ear.look} shown={ear.shown} gestures={ear.gestures} rowRef={ear.rowRef} jump={ear.jump} reducedMotion={reducedMotion} />
      )}
    </>
  );
}

export function EarWindow() {
  const { bridge, core } = usePage();
  const [ports] = useState<EarPorts | null>(() =>
    bridge && core
      ? {
          listenReady: (event, cb) => core.listenReady(event, cb),
          look: () => bridge.agent.earLook(),
          fit: (report) => bridge.agent.earFit(report),
          click: () => bridge.agent.earClick(),
          drag: () => bridge.agent.earDrag(),
          open: () => bridge.agent.earOpen(),
          hear: (id) => bridge.agent.hear(id),
          stopSpeaking: (id) => bridge.agent.stopSpeaking(id),
          stop: () => bridge.agent.stop(),
          listenStart: () => bridge.agent.listenStart(),
          listenStop: () => bridge.agent.listenStop(),
        }
      : null,
  );
  return <div data-testid="window-ear">{ports && <EarView ports={ports} />}</div>;
}
