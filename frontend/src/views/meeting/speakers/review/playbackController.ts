// One player for short clips and voice prints: every request takes a fresh
// token, only the newest token's events count, and older events (by sequence
// number) are dropped, so a clip started after another never shows the first
// one's progress.
//   const c = createPlaybackController(bridge.playback, '[useCandidatePlayback]', render);
//   c.play('seg1', (token) => bridge.playback.playCandidate(token, 'seg1', 0));
import { errorText } from '../../../../bridge/pending';
import { isRecord, num } from '../../../../stores/backend';

export interface PlaybackPort {
  reserveToken(): number;
  cancel(token: number): Promise<unknown>;
  stop(token: number): Promise<unknown>;
  seek(token: number, playbackSeconds: number): Promise<unknown>;
}

export interface PlaybackState {
  playingId: string | null;
  /** 0..1 of what plays. */
  progress: number;
  playingToken: number | null;
  startingToken: number | null;
  startingId: string | null;
  seqFloor: number;
  duration: number;
}

export const IDLE: PlaybackState = {
  playingId: null,
  progress: 0,
  playingToken: null,
  startingToken: null,
  startingId: null,
  seqFloor: 0,
  duration: 0,
};

const clamp01 = (v: number) => Math.max(0, Math.min(1, v));
const ignore = () => {};

export function createPlaybackController(port: PlaybackPort, tag: string, onChange: (s: PlaybackState) => void) {
  let state: PlaybackState = IDLE;
  const set = (patch: Partial<PlaybackState>) => {
    state = { ...state, ...patch };
    onChange(state);
  };
  const idle = { playingId: null, progress: 0, playingToken: null } as const;
  const cancelStarting = () => {
    if (state.startingToken !== null) {
      port.cancel(state.startingToken).catch(ignore);
      set({ startingToken: null, startingId: null });
    }
  };

  const controller = {
    get state() {
      return state;
    },
    async play(id: string, send: (token: number) => Promise<unknown>): Promise<void> {
      cancelStarting();
      const token = port.reserveToken();
      const wasPlaying = state.playingId !== null;
      set({ startingToken: token, startingId: id });
      try {
        const answer = await send(token);
        const a = isRecord(answer) ? answer : {};
        const duration = num(a.duration) ?? 0;
        const position = num(a.playbackPosition) ?? 0;
        set({
          playingToken: token,
          playingId: id,
          seqFloor: Math.max(state.seqFloor, num(a.seq) ?? 0),
          duration,
          progress: duration > 0 ? clamp01(position / duration) : 0,
        });
      } catch (error) {
        // A newer request took over: nothing to report.
        if (!errorText(error).includes('superseded')) {
          console.error(`${tag} playback failed:`, error);
          if (!wasPlaying) set(idle);
        }
      } finally {
        if (state.startingToken === token) set({ startingToken: null, startingId: null });
      }
    },
    onEvent(payload: unknown) {
      if (state.playingId === null || !isRecord(payload)) return;
      const seq = num(payload.seq);
      if (seq === null || seq <= state.seqFloor) return;
      if (payload.token !== state.playingToken || payload.ended === true || payload.playing === false) {
        set({ ...idle, seqFloor: seq });
        return;
      }
      const duration = num(payload.duration) ?? state.duration;
      const position = num(payload.playbackPosition) ?? 0;
      set(duration > 0 ? { seqFloor: seq, duration, progress: clamp01(position / duration) } : { seqFloor: seq });
    },
    /** Stops whatever plays or starts. */
    stop() {
      cancelStarting();
      if (state.playingToken !== null) port.stop(state.playingToken).catch(ignore);
      set(idle);
    },
    /** A seek on what plays; false when nothing with a known length plays under this id. */
    seek(id: string, fraction: number): boolean {
      if (state.playingId !== id || state.playingToken === null || state.duration <= 0) return false;
      port.seek(state.playingToken, clamp01(fraction) * state.duration).catch(ignore);
      return true;
    },
  };
  return controller;
}

export type PlaybackController = ReturnType<typeof createPlaybackController>;
