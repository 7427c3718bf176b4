// "Hold to talk": the microphone is open while the button is held, by pointer
// or by Space or Enter, and closes however the hold ends.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../components/shared';
import { showFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';

export function HoldToTalk() {
  const { agent } = useAssistant();
  const look = useAgentWindowStore((s) => s.look);
  const latch = useAgentWindowStore((s) => s.latch);
  const holding = useRef(false);
  const [, redraw] = useState(0);
  const microphone = look?.microphone ?? false;

  const start = () => {
    if (holding.current) return;
    holding.current = true;
    redraw((n) => n + 1);
    useAgentWindowStore.getState().setError(null);
    agent.listenStart().catch((error: unknown) => {
      holding.current = false;
      redraw((n) => n + 1);
      showFailure(error, "Couldn't open the microphone.");
    });
  };
  const stop = () => {
    if (!holding.current) return;
    holding.current = false;
    redraw((n) => n + 1);
    agent.listenStop().catch((error: unknown) => showFailure(error, "Couldn't hear that."));
  };
  const stopRef = useRef(stop);
  stopRef.current = stop;

  // The microphone closed on its own: the hold is over without a stop.
  useEffect(() => {
    if (!microphone) holding.current = false;
  }, [microphone]);

  useEffect(() => {
    const blur = () => {
      if (useAgentWindowStore.getState().look?.microphone) stopRef.current();
    };
    const leave = () => stopRef.current();
    window.addEventListener('blur', blur);
    window.addEventListener('pagehide', leave);
    return () => {
      window.removeEventListener('blur', blur);
      window.removeEventListener('pagehide', leave);
      stopRef.current();
    };
  }, []);

  const live = microphone && latch === null && look?.line !== 'waitingForMicrophone';
  const isHoldKey = (key: string) => key === ' ' || key === 'Enter';
  return (
    <Button
      size="sm"
      kind={live ? 'dangerOutline' : 'default'}
      data-testid="hold-to-talk"
      onPointerDown={(e) => {
        e.currentTarget.setPointerCapture?.(e.pointerId);
        start();
      }}
      onPointerUp={stop}
      onPointerCancel={stop}
      onKeyDown={(e) => {
        if (!isHoldKey(e.key)) return;
        e.preventDefault();
        if (!e.repeat) start();
      }}
      onKeyUp={(e) => {
        if (isHoldKey(e.key)) stop();
      }}
      onBlur={stop}
    >
      {live && <span aria-hidden className="size-2 motion-safe:animate-pulse rounded-full bg-rec" />}
      Hold to talk
    </Button>
  );
}
