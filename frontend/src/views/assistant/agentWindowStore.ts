// The assistant window's one store: the back end owns the assistant's state
// and this store mirrors what its events said, in arrival order.
//   useAgentWindowStore.getState().turn(readTurn(payload))
import { create } from 'zustand';
import type { AgentProfile, AgentState, AgentTurn, ConsentRequest, EarLook, Placement, SwitchOffer } from './types';

export interface AgentWindowState {
  turns: AgentTurn[];
  seenAt: Record<string, number>;
  state: AgentState;
  error: string | null;
  canListen: boolean;
  latch: unknown;
  consent: ConsentRequest | null;
  switchOffer: SwitchOffer | null;
  profile: AgentProfile | null;
  profileLoaded: boolean;
  look: EarLook | null;
  placement: Placement;
  shownTurn: string | null;

  turn(t: AgentTurn): void;
  startedOver(list: AgentTurn[]): void;
  delta(d: { id: string; text: string; restart: boolean }): void;
  setProfile(p: AgentProfile | null): void;
  setState(s: AgentState): void;
  setError(e: string | null): void;
  setCanListen(v: boolean): void;
  setLatch(v: unknown): void;
  setConsent(c: ConsentRequest | null): void;
  setSwitchOffer(o: SwitchOffer | null): void;
  setLook(l: EarLook | null): void;
  setPlacement(p: Placement): void;
  setShownTurn(id: string | null): void;
}

export const INITIAL = {
  turns: [] as AgentTurn[],
  seenAt: {} as Record<string, number>,
  state: { kind: 'idle', turn: null, pending: 0 } as AgentState,
  error: null,
  canListen: false,
  latch: null,
  consent: null,
  switchOffer: null,
  profile: null,
  profileLoaded: false,
  look: null,
  placement: { opens: 'up', beside: null } as Placement,
  shownTurn: null,
};

export function createAgentWindowStore(now: () => number = Date.now) {
  return create<AgentWindowState>()((set) => ({
    ...INITIAL,
    turn: (t) =>
      set((s) => {
        const at = s.turns.findIndex((x) => x.id === t.id);
        const turns = [...s.turns];
        const held = turns[at];
        if (!held) turns.push(t);
        // A working turn sent again without its body keeps what was streamed.
        else turns[at] = t.status === 'working' && t.body === '' ? { ...t, body: held.body } : t;
        return {
          turns,
          error: null,
          switchOffer: t.quiet ? s.switchOffer : null,
          seenAt: t.id in s.seenAt ? s.seenAt : { ...s.seenAt, [t.id]: now() },
        };
      }),
    startedOver: (list) => set({ turns: list, error: null }),
    delta: ({ id, text, restart }) =>
      set((s) => {
        const at = s.turns.findIndex((x) => x.id === id);
        const held = s.turns[at];
        if (!held) return {};
        const turns = [...s.turns];
        turns[at] = { ...held, body: restart ? text : held.body + text };
        return { turns };
      }),
    setProfile: (p) =>
      set((s) => ({
        profile: p,
        profileLoaded: true,
        switchOffer: s.switchOffer && p && s.switchOffer.workspaceId === p.id ? null : s.switchOffer,
      })),
    setState: (state) => set({ state }),
    setError: (error) => set({ error }),
    setCanListen: (canListen) => set({ canListen }),
    setLatch: (latch) => set({ latch: latch ?? null }),
    setConsent: (consent) => set({ consent }),
    setSwitchOffer: (switchOffer) => set({ switchOffer }),
    setLook: (look) => set({ look }),
    setPlacement: (placement) => set({ placement }),
    setShownTurn: (shownTurn) => set({ shownTurn }),
  }));
}

export type AgentWindowStore = ReturnType<typeof createAgentWindowStore>;

/** The page's store: one assistant window per page. */
export const useAgentWindowStore = createAgentWindowStore();
