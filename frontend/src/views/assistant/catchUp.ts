// Opening the window: listen to every event of the store first, then ask for
// what happened before, so nothing sent in between is lost.
//   const stop = followAssistant(backend, useAgentWindowStore, { focus });
import { isRecord, str, type Backend, type Unlisten } from '../../stores/backend';
import { errorText } from '../../bridge/pending';
import type { AgentWindowStore } from './agentWindowStore';
import {
  readConsent,
  readPlacement,
  readProfile,
  readState,
  readSwitchOffer,
  readTurn,
  type AgentTurn,
} from './types';
import { readEarLook } from '../ear/earLook';

export interface FollowOptions {
  /** `agent:focus`: put the cursor in the question field. */
  focus(): void;
  /** The catch-up failed: the window cannot show the assistant. */
  failed?(error: unknown): void;
}

export function followAssistant(backend: Backend, store: AgentWindowStore, options: FollowOptions): Unlisten {
  const s = () => store.getState();
  let lookArrived = false;
  const handlers: Record<string, (p: unknown) => void> = {
    'agent:turn': (p) => {
      const t = readTurn(p);
      if (t) s().turn(t);
    },
    'agent:turns': (p) =>
      s().startedOver(Array.isArray(p) ? p.map(readTurn).filter((t): t is AgentTurn => t !== null) : []),
    'agent:delta': (p) => {
      if (!isRecord(p)) return;
      const id = str(p.id) ?? (typeof p.id === 'number' ? String(p.id) : null);
      if (id !== null) s().delta({ id, text: str(p.text) ?? '', restart: p.restart === true });
    },
    'agent:state': (p) => s().setState(readState(p)),
    'agent:error': (p) => s().setError(p === null || p === undefined ? null : errorText(p)),
    'agent:latch': (p) => s().setLatch(p),
    'agent:consent': (p) => s().setConsent(readConsent(p)),
    'agent:switch-offer': (p) => s().setSwitchOffer(readSwitchOffer(p)),
    'agent:profile': (p) => s().setProfile(readProfile(p)),
    'agent:ear': (p) => {
      lookArrived = true;
      s().setLook(readEarLook(p));
    },
    'agent:placement': (p) => {
      const placement = readPlacement(p);
      if (placement) s().setPlacement(placement);
    },
    'agent:focus': () => options.focus(),
  };

  let closed = false;
  const stops: Unlisten[] = [];
  const registered = Object.entries(handlers).map(([event, cb]) =>
    backend.listen(event, (p) => {
      if (!closed) cb(p);
    }).then(
      (stop) => {
        if (closed) stop();
        else stops.push(stop);
      },
      () => {},
    ),
  );

  void Promise.all(registered)
    .then(() => {
      if (closed) return;
      const ask = (cmd: string) => backend.invoke(cmd);
      return Promise.all([
        ask('agent_turn_state'),
        ask('agent_can_listen'),
        ask('agent_waiting_consent'),
        ask('agent_profile'),
        ask('agent_ear_look'),
        ask('agent_next_steps'),
      ]).then(([state, canListen, consent, profile, look, nextSteps]) => {
        if (closed) return;
        s().setState(readState(state));
        s().setCanListen(canListen === true);
        s().setConsent(readConsent(consent));
        s().setProfile(readProfile(profile));
        if (!lookArrived) s().setLook(readEarLook(look));
        const held = new Set(s().turns.map((t) => t.id));
        for (const t of Array.isArray(nextSteps) ? nextSteps.map(readTurn) : []) {
          if (t && !held.has(t.id)) s().turn(t);
        }
      });
    })
    .catch((error: unknown) => {
      console.error('[agent] failed to catch up on mount', error);
      if (!closed) options.failed?.(error);
    });

  return () => {
    closed = true;
    for (const stop of stops.splice(0)) stop();
  };
}
