// What the transport button can do in each state of the meeting.
import type { AudioPlayerState } from '../types';
import type { PlayerBarKind } from './types';

export type TransportState = 'recording' | 'audio-off' | 'playable' | 'processing' | 'no-audio';

export function transportState(
  kind: PlayerBarKind,
  player: Pick<AudioPlayerState, 'hasAudio' | 'isLoaded' | 'isProcessing'>,
  audioRecordingEnabled: boolean,
): TransportState {
  if (kind === 'live') return audioRecordingEnabled ? 'recording' : 'audio-off';
  if (player.hasAudio && player.isLoaded) return 'playable';
  // Audio that exists but is not loaded yet is on its way.
  if (player.isProcessing || player.hasAudio) return 'processing';
  return 'no-audio';
}

/** The setting's value; absent or not a boolean counts as on. */
export const audioRecordingEnabled = (settings: Record<string, unknown> | null): boolean =>
  settings?.audioRecordingEnabled !== false;
