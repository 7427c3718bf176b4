// The two audio permissions as the engine reports them, and when they let the
// user go on ("unmanaged" is what a system without such permissions answers).

export type PermissionState = 'unknown' | 'authorized' | 'denied' | 'unmanaged';

export interface PermissionStates {
  microphone: PermissionState;
  systemAudio: PermissionState;
}

const STATES: ReadonlySet<string> = new Set(['unknown', 'authorized', 'denied', 'unmanaged']);

const readState = (value: unknown): PermissionState =>
  typeof value === 'string' && STATES.has(value) ? (value as PermissionState) : 'unknown';

/** Reads an answer or a "permissionsStatus" event; null (no answer) counts as unknown. */
export function readPermissions(value: unknown): PermissionStates {
  const record = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return { microphone: readState(record.microphone), systemAudio: readState(record.systemAudio) };
}

export const isGranted = (state: PermissionState) => state === 'authorized' || state === 'unmanaged';

export const bothGranted = (states: PermissionStates | null) =>
  states !== null && isGranted(states.microphone) && isGranted(states.systemAudio);

export function permissionsText(grantedAtFirstCheck: boolean): string {
  return grantedAtFirstCheck
    ? 'vorma hears your microphone and system audio to transcribe calls.'
    : 'vorma needs to hear your microphone and system audio to transcribe calls.';
}

/** The source tag of a preview line. */
export function sourceTag(source: 'microphone' | 'systemAudio', state: PermissionState): string {
  if (isGranted(state)) return source === 'microphone' ? 'Microphone' : 'System audio';
  return state === 'denied' ? 'Blocked' : 'Needs permission';
}
