// What the assistant window's parts share: the bridge to send commands with
// and the way a failure becomes the window's error line.
//   const { agent, settings, fail } = useAssistant();
import { createContext, useContext } from 'react';
import type { Bridge } from '../../bridge';
import { useAgentWindowStore } from './agentWindowStore';

export interface AssistantServices {
  agent: Bridge['agent'];
  settings: Bridge['settings'];
}

export const AssistantContext = createContext<AssistantServices | null>(null);

export function useAssistant(): AssistantServices {
  const services = useContext(AssistantContext);
  if (!services) throw new Error('useAssistant() outside the assistant window');
  return services;
}

/** The failure's own text when the back end sent one, else the fallback. */
export const failureText = (error: unknown, fallback: string): string =>
  typeof error === 'string' && error !== '' ? error : fallback;

/** Shows the failure in the composer's error line. */
export function showFailure(error: unknown, fallback: string): void {
  useAgentWindowStore.getState().setError(failureText(error, fallback));
}

/** Logs a failure that needs no sentence on screen. */
export const logFailure = (what: string) => (error: unknown) => console.error(`[agent] ${what}`, error);
