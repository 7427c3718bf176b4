// The language-model events of one meeting: each event names its meeting in
// `meetingId` (the auto-summary start sends the identifier itself).
import type { Id } from '../types';

export type WaitReason = 'summary' | 'onCall' | 'meetingSoon' | 'afterCall';

const REASONS: readonly string[] = ['summary', 'onCall', 'meetingSoon', 'afterCall'];

export function meetingOf(payload: unknown): Id | null {
  if (typeof payload === 'string') return payload;
  const id = (payload as { meetingId?: unknown } | null)?.meetingId;
  return typeof id === 'string' ? id : null;
}

/** A wait reason as the back end sends it, or null for anything else. */
export function readReason(value: unknown): WaitReason | null {
  return typeof value === 'string' && REASONS.includes(value) ? (value as WaitReason) : null;
}

export const field = <T,>(payload: unknown, key: string): T | undefined =>
  payload && typeof payload === 'object' ? ((payload as Record<string, unknown>)[key] as T | undefined) : undefined;
