// The ear window's link to the back end: it follows the look and the width
// grants, catches up on the look when it opens, negotiates the pill's width
// from the measured words, and turns the pointer's gestures into commands.
//
//   const ear = useEar(ports, reducedMotion);  <MeasuringRow ref={ear.measureRef} words={ear.words} />

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { isPendingCommand } from '../../bridge/pending';
import { readEarLook, type EarLook } from './earLook';
import { createEarGestures } from './gestures';
import { createEarFit, readGrant, type EarReport, type FitTimers, type Shown } from './widthNegotiation';
import { earWords, wordingKey, type EarWords } from './wording';

/** What the ear needs of the bridge. */
export interface EarPorts {
  listenReady(event: string, cb: (payload: unknown) => void): { stop(): void; ready: Promise<void> };
  look(): Promise<unknown>;
  fit(report: EarReport): Promise<unknown>;
  click(): Promise<unknown>;
  drag(): Promise<unknown>;
  open(): Promise<unknown>;
  hear(id: string): Promise<unknown>;
  stopSpeaking(id: string): Promise<unknown>;
  stop(): Promise<unknown>;
  listenStart(): Promise<unknown>;
  listenStop(): Promise<unknown>;
}

const FRAME_CAP_MS = 120;
export const JUMP_MS = 600;

function browserTimers(reducedMotion: () => boolean): FitTimers {
  return {
    after(ms, run) {
      const t = setTimeout(run, ms);
      return () => clearTimeout(t);
    },
    twoFrames(run) {
      let done = false;
      const once = () => {
        if (done) return;
        done = true;
        clearTimeout(cap);
        run();
      };
      const cap = setTimeout(once, FRAME_CAP_MS);
      requestAnimationFrame(() => requestAnimationFrame(once));
    },
    reducedMotion,
  };
}

const logged = (what: string) => (error: unknown) => console.error(what, error);

export function useEar(ports: EarPorts, reducedMotion: boolean) {
  const [look, setLook] = useState<EarLook | null>(null);
  const [shown, setShown] = useState<Shown<EarWords> | null>(null);
  const [jump, setJump] = useState(false);
  // A build without the ear's back end: the window says so instead of staying empty.
  const [pending, setPending] = useState<unknown>(null);
  const motion = useRef(reducedMotion);
  motion.current = reducedMotion;
  const lookRef = useRef<EarLook | null>(null);
  lookRef.current = look;

  const fit = useMemo(
    () =>
      createEarFit<EarWords>({
        start: Date.now(),
        send: (report) => void ports.fit(report).catch((error: unknown) => console.error('[ear] the window was not told', report.kind, error)),
        timers: browserTimers(() => motion.current),
        onShow: setShown,
      }),
    [ports],
  );
  useEffect(() => () => fit.dispose(), [fit]);

  useEffect(() => {
    let arrived = false;
    const onLook = ports.listenReady('agent:ear', (payload) => {
      const next = readEarLook(payload);
      if (!next) return;
      arrived = true;
      setLook(next);
    });
    const onFit = ports.listenReady('agent:ear-fit', (payload) => {
      const grant = readGrant(payload);
      if (grant) fit.granted(grant);
    });
    let live = true;
    Promise.all([onLook.ready, onFit.ready])
      .then(() => ports.look())
      .then((value) => {
        const next = readEarLook(value);
        if (live && next && !arrived) setLook(next);
      })
      .catch((error: unknown) => {
        console.error('[ear] failed to catch up on mount', error);
        if (live && isPendingCommand(error)) setPending(error);
      });
    return () => {
      live = false;
      onLook.stop();
      onFit.stop();
    };
  }, [ports, fit]);

  // A spoken question was heard: the bars jump once. The first look only sets the start.
  const turn = look ? look.turn : undefined;
  const lastTurn = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const before = lastTurn.current;
    lastTurn.current = turn;
    if (turn !== 'addressed' || before === 'addressed' || before === undefined) return;
    setJump(true);
    const t = setTimeout(() => setJump(false), JUMP_MS);
    return () => clearTimeout(t);
  }, [turn]);

  const words = useMemo(() => (look ? earWords(look) : null), [look]);
  const key = words ? wordingKey(words) : null;
  const measureRef = useRef<HTMLDivElement | null>(null);
  const measure = useCallback(() => {
    const el = measureRef.current;
    const current = lookRef.current;
    if (!el || !current) return;
    fit.measured(earWords(current), el.getBoundingClientRect().width);
  }, [fit]);
  // The width follows the words' key, and again once the fonts have loaded.
  useLayoutEffect(measure, [key, measure]);
  useEffect(() => {
    let live = true;
    void document.fonts?.ready.then(() => live && measure());
    return () => {
      live = false;
    };
  }, [measure]);

  const rowRef = useRef<HTMLDivElement | null>(null);
  const gestures = useMemo(
    () =>
      createEarGestures({
        now: () => Date.now(),
        after: (ms, run) => {
          const t = setTimeout(run, ms);
          return () => clearTimeout(t);
        },
        canHold: () => lookRef.current?.canHold === true,
        capture: (id) => rowRef.current?.setPointerCapture?.(id),
        releaseCapture: (id) => {
          if (rowRef.current?.hasPointerCapture?.(id)) rowRef.current.releasePointerCapture(id);
        },
        listenStart: () => void ports.listenStart().catch(logged('[ear] the microphone would not open')),
        listenStop: () => void ports.listenStop().catch(logged('[ear] nothing was put to the assistant')),
        drag: () => void ports.drag().catch(logged('[ear] agent_ear_drag failed:')),
        click: () => void ports.click().catch(logged('[ear] agent_ear_click failed:')),
        runButton: () => runAction(ports, lookRef.current),
      }),
    [ports],
  );
  useEffect(() => {
    const onClose = () => gestures.close();
    window.addEventListener('pagehide', onClose);
    return () => {
      window.removeEventListener('pagehide', onClose);
      gestures.close();
    };
  }, [gestures]);

  return { look, words, shown, jump, gestures, measureRef, rowRef, pending };
}

/** The action button's command. */
export function runAction(ports: EarPorts, look: EarLook | null): void {
  const action = look?.action;
  if (!action) return;
  const failed = logged(`[ear] the ${action.kind} action failed:`);
  switch (action.kind) {
    case 'hear':
      if (action.turn !== null) ports.hear(action.turn).catch(failed);
      break;
    case 'stopSpeaking':
      if (action.turn !== null) ports.stopSpeaking(action.turn).catch(failed);
      break;
    case 'stop':
      ports.stop().catch(failed);
      break;
    case 'read':
    case 'review':
      ports.open().catch(failed);
      break;
  }
}
