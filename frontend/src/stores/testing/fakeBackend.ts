// A scripted back end for store tests: canned command answers, recorded calls
// and events emitted by hand.
//   const b = fakeBackend({ settings_get: { theme: 'dark' } }); b.emit('settings:changed', {...})

import type { Backend } from '../backend';

export interface FakeBackend extends Backend {
  calls: { command: string; args: Record<string, unknown> | undefined }[];
  emit(event: string, payload?: unknown): void;
  listening(event: string): boolean;
  /** Answers for later calls (a function gets the arguments; an Error rejects). */
  answers: Record<string, unknown>;
}

export function fakeBackend(answers: Record<string, unknown> = {}): FakeBackend {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const calls: FakeBackend['calls'] = [];
  return {
    calls,
    answers,
    async listen(event, cb) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(cb);
      return () => set.delete(cb);
    },
    async invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
      calls.push({ command, args });
      let answer = answers[command];
      if (typeof answer === 'function') answer = (answer as (a: unknown) => unknown)(args);
      if (answer instanceof Error) throw answer;
      return (await answer) ?? null;
    },
    emit(event, payload) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
  };
}

/** Lets pending promise callbacks run (several rounds for chained thens). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
