// The clip and voice-print players of the review screens.
//   const clips = useCandidatePlayback();  clips.toggle(segmentId);
//   const prints = useVoicePlayback(speakerId);  prints.play(slot);
import { useEffect, useMemo, useState } from 'react';
import type { Bridge } from '../../../../bridge';
import { useSpeakersBridge } from '../useBridge';
import { createPlaybackController, IDLE, type PlaybackController, type PlaybackState } from './playbackController';

function useController(bridge: Bridge, tag: string): [PlaybackController, PlaybackState] {
  const [state, setState] = useState<PlaybackState>(IDLE);
  const controller = useMemo(() => createPlaybackController(bridge.playback, tag, setState), [bridge, tag]);
  useEffect(() => {
    const p = bridge.playback;
    const stops = [p.onState(controller.onEvent), p.onPosition(controller.onEvent), p.onEnded(controller.onEvent)];
    return () => {
      stops.forEach((stop) => stop());
      // Leaving the screen ends what it started.
      controller.stop();
    };
  }, [bridge, controller]);
  return [controller, state];
}

export interface CandidatePlayback {
  playingId: string | null;
  progress: number;
  toggle(segmentId: string): void;
  stop(): void;
}

export function useCandidatePlayback(): CandidatePlayback {
  const bridge = useSpeakersBridge();
  const [c, state] = useController(bridge, '[useCandidatePlayback]');
  return useMemo(
    () => ({
      playingId: state.playingId,
      progress: state.progress,
      toggle(segmentId) {
        if (c.state.playingId === segmentId) c.stop();
        else void c.play(segmentId, (token) => bridge.playback.playCandidate(token, segmentId, 0));
      },
      stop: () => c.stop(),
    }),
    [bridge, c, state.playingId, state.progress],
  );
}

export interface VoicePlayback {
  playingSlot: number | null;
  progress: number;
  duration: number;
  play(slot: number): void;
  seek(slot: number, fraction: number): void;
  stop(slot?: number): void;
}

export function useVoicePlayback(speakerId: string): VoicePlayback {
  const bridge = useSpeakersBridge();
  const [c, state] = useController(bridge, '[useVoicePlayback]');
  return useMemo(() => {
    const start = (slot: number, fraction: number) =>
      void c.play(String(slot), (token) => bridge.playback.playVoiceReference(token, speakerId, slot, Math.max(0, Math.min(1, fraction))));
    return {
      playingSlot: state.playingId === null ? null : Number(state.playingId),
      progress: state.progress,
      duration: state.duration,
      play(slot) {
        if (c.state.playingId === String(slot)) c.stop();
        else start(slot, 0);
      },
      seek(slot, fraction) {
        if (!c.seek(String(slot), fraction)) start(slot, fraction);
      },
      stop(slot) {
        const id = slot === undefined ? null : String(slot);
        if (id === null || c.state.playingId === id || c.state.startingId === id) c.stop();
      },
    };
  }, [bridge, c, speakerId, state.playingId, state.progress, state.duration]);
}
