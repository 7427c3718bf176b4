// The dictation window's link to the back end: it follows the dictation
// events, catches up on a dictation already under way, feeds the level ring,
// asks for the window to be shown once the card is drawn, and sends the
// user's toggles and undo.
//
//   const { state, shown, setVariant, setDestination, undo } = useDictationWindow(ports);

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { appendMicLevel, clearLevels } from '../../components/health/levels';
import { isRecord, num } from '../../stores/backend';
import {
  cardShown,
  foldDictationEvent,
  initialWindowState,
  readBlockedReason,
  readControls,
  resetWindowState,
  type DictationWindowState,
  type WindowControls,
} from './dictationState';

/** What the window needs of the bridge. */
export interface DictationPorts {
  listen(event: string, cb: (payload: unknown) => void): () => void;
  activeControls(): Promise<unknown>;
  blocked(): Promise<unknown>;
  revealPanel(epoch: number): Promise<unknown>;
  setVariant(variant: string): Promise<unknown>;
  setDestination(destination: string): Promise<unknown>;
  cancel(): Promise<unknown>;
}

const logFailure = (what: string) => (error: unknown) => console.error(`[dictation] ${what} failed:`, error);

const twoFrames = (run: () => void): (() => void) => {
  let second = 0;
  const first = requestAnimationFrame(() => {
    second = requestAnimationFrame(run);
  });
  return () => {
    cancelAnimationFrame(first);
    cancelAnimationFrame(second);
  };
};

export function useDictationWindow(ports: DictationPorts) {
  const [state, setState] = useState<DictationWindowState>(initialWindowState);
  const epoch = useRef<number | null>(null);
  const revealed = useRef(false);

  useEffect(() => {
    const stops = [
      ports.listen('dictation:event', (payload) => {
        if (!isRecord(payload)) return;
        if (payload.type === 'started') clearLevels();
        if (payload.type === 'level') appendMicLevel(num(payload.rms) ?? 0);
        setState((s) => foldDictationEvent(s, payload));
      }),
      ports.listen('dictation:show', (payload) => {
        epoch.current = num(payload);
      }),
      ports.listen('dictation:reset', () => {
        epoch.current = null;
        revealed.current = false;
        clearLevels();
        setState(resetWindowState);
      }),
    ];
    ports
      .activeControls()
      .then((value) => {
        const controls = readControls(value);
        if (controls) setState((s) => (s.controls ? s : { ...s, controls }));
      })
      .catch(logFailure('dictation_active_controls'));
    ports
      .blocked()
      .then((value) => {
        const reason = readBlockedReason(value);
        if (reason) setState((s) => (s.controls ? s : { ...s, card: { kind: 'blocked', reason } }));
      })
      .catch(logFailure('dictation_blocked'));
    return () => stops.forEach((stop) => stop());
  }, [ports]);

  const shown = cardShown(state);
  // The back end shows the window only when asked: once per reset, after the card is drawn.
  useLayoutEffect(() => {
    if (!shown || revealed.current) return;
    revealed.current = true;
    let fired = false;
    const cancel = twoFrames(() => {
      fired = true;
      if (epoch.current !== null) ports.revealPanel(epoch.current).catch(logFailure('dictation_reveal_panel'));
    });
    return () => {
      cancel();
      // Drawn again later (or re-run), the window still asks once.
      if (!fired) revealed.current = false;
    };
  }, [shown, ports]);

  const setControl = useCallback(
    <K extends 'variant' | 'destination'>(key: K, value: WindowControls[K]) => {
      setState((s) => (s.controls ? { ...s, controls: { ...s.controls, [key]: value } } : s));
      const send = key === 'variant' ? ports.setVariant : ports.setDestination;
      send(value).catch(logFailure(`dictation_set_${key}`));
    },
    [ports],
  );

  return {
    state,
    shown,
    setVariant: useCallback((v: WindowControls['variant']) => setControl('variant', v), [setControl]),
    setDestination: useCallback((d: WindowControls['destination']) => setControl('destination', d), [setControl]),
    undo: useCallback(() => void ports.cancel().catch(logFailure('dictation_cancel')), [ports]),
  };
}
