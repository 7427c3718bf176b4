// `window.playback`: the single player, driven by requests that carry a token.
// The program ignores a request whose token is older than the newest it has
// seen, so the counter starts at the wall clock and, once per page, above the
// program's floor: a reloaded page never reuses a token of its earlier life.
import type { BridgeCore, Listener } from './core';
import type { Id } from './engine';

export function playbackNamespace(b: BridgeCore, now: () => number = Date.now) {
  let counter = now();
  let seeding: Promise<void> | null = null;
  return {
    seedTokens(): Promise<void> {
      seeding ??= b.call<unknown>('audio_playback_token_floor').then(
        (floor) => {
          if (typeof floor === 'number' && Number.isFinite(floor) && floor >= counter) {
            counter = floor + 1;
          }
        },
        () => {},
      );
      return seeding;
    },
    reserveToken: (): number => ++counter,
    loadMeeting: (token: number, meetingId: Id) =>
      b.call('audio_playback_load_meeting', { token, meetingId }),
    playVoiceReference: (token: number, speakerId: Id, slot: number, startFraction = 0) =>
      b.call('audio_playback_play_voice_reference', { token, speakerId, slot, startFraction }),
    playCandidate: (token: number, segmentId: Id, startFraction = 0) =>
      b.call('audio_playback_play_candidate', { token, segmentId, startFraction }),
    cancel: (token: number) => b.call('audio_playback_cancel', { token }),
    play: (token: number) => b.call('audio_playback_play', { token }),
    pause: (token: number) => b.call('audio_playback_pause', { token }),
    seek: (token: number, playbackSeconds: number) =>
      b.call('audio_playback_seek', { token, playbackSeconds }),
    seekToMeetingTime: (token: number, meetingSeconds: number) =>
      b.call('audio_playback_seek_meeting_time', { token, meetingSeconds }),
    stop: (token: number) => b.call('audio_playback_stop', { token }),
    onState: (cb: Listener) => b.listen('playback:state', cb),
    onPosition: (cb: Listener) => b.listen('playback:position', cb),
    onEnded: (cb: Listener) => b.listen('playback:ended', cb),
  };
}
