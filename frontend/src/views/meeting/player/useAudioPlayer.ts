// The meeting's recording in the back end's single player.
import type { AudioPlayer, Id } from '../types';

const idle: AudioPlayer = {
  state: { hasAudio: false, isLoaded: false, isProcessing: false, isPlaying: false, duration: 0 },
  controls: { play() {}, pause() {}, toggle() {}, seek() {}, seekToMeetingTime() {}, seekToSegment() {}, stop() {} },
};

export function useAudioPlayer(_meetingId: Id | null, _initialHasAudio?: boolean): AudioPlayer {
  return idle;
}
