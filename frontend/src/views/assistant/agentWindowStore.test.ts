// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from '../../stores/testing/fakeBackend';
import { createAgentWindowStore } from './agentWindowStore';
import { followAssistant } from './catchUp';
import { readProfile, readTurn, type AgentTurn } from './types';

const turn = (fields: Record<string, unknown>): AgentTurn => readTurn({ id: 't1', kind: 'asked', status: 'working', ...fields }) as AgentTurn;

afterEach(() => vi.restoreAllMocks());

describe('assistant window store', () => {
  it('drops a delta before its turn, streams into it after, and keeps the text when the turn comes back empty', () => {
    const store = createAgentWindowStore(() => 1000);
    const s = () => store.getState();
    s().delta({ id: 't1', text: 'early', restart: false });
    expect(s().turns).toEqual([]);
    s().turn(turn({ body: '' }));
    s().delta({ id: 't1', text: 'Ana ', restart: false });
    s().delta({ id: 't1', text: 'agreed.', restart: false });
    s().turn(turn({ body: '', doing: 'writingAnswer' }));
    expect(s().turns[0]).toMatchObject({ body: 'Ana agreed.', doing: 'writingAnswer' });
    s().delta({ id: 't1', text: 'Again.', restart: true });
    expect(s().turns[0]?.body).toBe('Again.');
    s().turn(turn({ status: 'answered', body: '' }));
    expect(s().turns[0]?.body).toBe('');
  });

  it('replaces a turn in place, appends new ones and notes when each was first seen', () => {
    let now = 1000;
    const store = createAgentWindowStore(() => now);
    const s = () => store.getState();
    s().turn(turn({ id: 'a' }));
    now = 2000;
    s().turn(turn({ id: 'b' }));
    now = 3000;
    s().turn(turn({ id: 'a', status: 'answered', body: 'done' }));
    expect(s().turns.map((t) => [t.id, t.status])).toEqual([['a', 'answered'], ['b', 'working']]);
    expect(s().seenAt).toEqual({ a: 1000, b: 2000 });
  });

  it('clears the error with a turn and the switch offer unless the turn is quiet', () => {
    const store = createAgentWindowStore();
    const s = () => store.getState();
    const offer = { workspaceId: 'w2', name: 'Site', grants: '' };
    s().setError('nope');
    s().setSwitchOffer(offer);
    s().turn(turn({ quiet: true }));
    expect([s().error, s().switchOffer]).toEqual([null, offer]);
    s().turn(turn({ id: 't2' }));
    expect(s().switchOffer).toBeNull();
  });

  it('drops a switch offer to the folder the new profile already uses', () => {
    const store = createAgentWindowStore();
    const s = () => store.getState();
    s().setSwitchOffer({ workspaceId: 'w2', name: 'Site', grants: '' });
    s().setProfile(readProfile({ id: 'w1', name: 'Nova' }));
    expect(s().switchOffer).not.toBeNull();
    expect(s().profileLoaded).toBe(true);
    s().setProfile(readProfile({ id: 'w2', name: 'Nova' }));
    expect(s().switchOffer).toBeNull();
  });

  it('starting over replaces the list and clears the error', () => {
    const store = createAgentWindowStore();
    store.getState().turn(turn({ id: 'a' }));
    store.getState().setError('x');
    store.getState().startedOver([turn({ id: 'z' })]);
    expect(store.getState().turns.map((t) => t.id)).toEqual(['z']);
    expect(store.getState().error).toBeNull();
  });
});

describe('catching up on open', () => {
  const EVENTS = [
    'agent:turn', 'agent:turns', 'agent:delta', 'agent:state', 'agent:error', 'agent:latch',
    'agent:consent', 'agent:switch-offer', 'agent:profile', 'agent:ear', 'agent:placement', 'agent:focus',
  ];

  it('listens to every event before it asks, and takes what was missed', async () => {
    const backend = fakeBackend({
      agent_turn_state: { kind: 'working', turn: 'wrap', pending: 0 },
      agent_can_listen: true,
      agent_waiting_consent: { id: 'c1', turn: 'w1', kind: 'command', command: 'ls' },
      agent_profile: { id: 'ws', name: 'Nova', backend: 'codex' },
      agent_ear_look: { line: 'thinking' },
      agent_next_steps: [{ id: 'w1', kind: 'wrap', status: 'answered', nextSteps: [] }, { id: 'held', kind: 'asked', status: 'answered', body: 'old' }],
    });
    const store = createAgentWindowStore();
    const focus = vi.fn();
    const stop = followAssistant(backend, store, { focus });
    expect(backend.calls).toEqual([]);
    backend.emit('agent:turn', { id: 'held', kind: 'asked', status: 'working', body: 'live' });
    await settle();
    expect(EVENTS.every((e) => backend.listening(e))).toBe(true);
    expect(backend.calls.map((c) => c.command).sort()).toEqual(
      ['agent_can_listen', 'agent_ear_look', 'agent_next_steps', 'agent_profile', 'agent_turn_state', 'agent_waiting_consent'],
    );
    const s = store.getState();
    expect(s.state).toEqual({ kind: 'working', turn: 'wrap', pending: 0 });
    expect(s.canListen).toBe(true);
    expect(s.consent?.command).toBe('ls');
    expect(s.profile?.backend).toBe('codex');
    expect(s.look?.line).toBe('thinking');
    expect(s.turns.map((t) => [t.id, t.body])).toEqual([['held', 'live'], ['w1', '']]);

    backend.emit('agent:focus');
    backend.emit('agent:placement', { opens: 'down', beside: 'left' });
    backend.emit('agent:error', 'The assistant is busy.');
    expect(focus).toHaveBeenCalledOnce();
    expect(store.getState().placement).toEqual({ opens: 'down', beside: 'left' });
    expect(store.getState().error).toBe('The assistant is busy.');
    stop();
    expect(EVENTS.some((e) => backend.listening(e))).toBe(false);
  });

  it('keeps a look that arrived while it asked', async () => {
    let answerLook: (v: unknown) => void = () => {};
    const backend = fakeBackend({ agent_ear_look: new Promise((done) => (answerLook = done)) });
    const store = createAgentWindowStore();
    followAssistant(backend, store, { focus: () => {} });
    await settle();
    backend.emit('agent:ear', { line: 'listening' });
    answerLook({ line: 'noAssistant' });
    await settle();
    expect(store.getState().look?.line).toBe('listening');
  });

  it('logs a failed catch-up', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const backend = fakeBackend({ agent_profile: new Error('gone') });
    followAssistant(backend, createAgentWindowStore(), { focus: () => {} });
    await settle();
    expect(error).toHaveBeenCalledWith('[agent] failed to catch up on mount', expect.any(Error));
  });
});

describe('a window that cannot catch up', () => {
  it('says so once, and not after it closed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const failed = vi.fn();
    const backend = fakeBackend({ agent_turn_state: () => Promise.reject('Window agent may not call agent_turn_state') });
    followAssistant(backend, createAgentWindowStore(), { focus: () => {}, failed });
    await settle();
    expect(failed).toHaveBeenCalledWith('Window agent may not call agent_turn_state');
    const later = vi.fn();
    const stop = followAssistant(fakeBackend({ agent_profile: new Error('x') }), createAgentWindowStore(), { focus: () => {}, failed: later });
    stop();
    await settle();
    expect(later).not.toHaveBeenCalled();
  });
});
