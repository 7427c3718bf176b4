// The meeting's recording in the back end's single player. Every load is made
// under a fresh token; whoever loaded last owns the player, so events of
// another token mean this meeting was superseded (a voice print played
// elsewhere), and events with a sequence number at or below the highest seen
// are stale.
//
//   const { state, controls } = useAudioPlayer(meetingId, chromeSaysHasAudio);
//   controls.seekToSegment(line.startTime);
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Bridge } from '../../../bridge';
import { errorText } from '../../../bridge/pending';
import { isRecord, num } from '../../../stores/backend';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { usePage } from '../../../windows/PageContext';
import type { AudioPlayer, AudioPlayerControls, AudioPlayerState, Id } from '../types';

export const MISSING_RETRY_MS = 3000;

const idleState = (hasAudio: boolean): AudioPlayerState => ({
  hasAudio,
  isLoaded: false,
  isProcessing: false,
  isPlaying: false,
  duration: 0,
});

/** One load run: ends when the meeting changes, the view unmounts or a reload starts. */
interface Run {
  meetingId: Id;
  abandoned: boolean;
  retried: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

interface Owned {
  meetingId: Id;
  token: number;
}

/** The meeting an `audio:*` event names: its payload is the identifier (or a record holding it). */
function eventMeeting(payload: unknown): Id | null {
  if (typeof payload === 'string') return payload;
  if (isRecord(payload) && typeof payload.meetingId === 'string') return payload.meetingId;
  return null;
}

const position = (seconds: unknown) => {
  const s = num(seconds);
  if (s !== null) usePlaybackStore.getState().setPosition(s);
};

export function useAudioPlayer(meetingId: Id | null, initialHasAudio?: boolean): AudioPlayer {
  const { bridge } = usePage();
  const [state, setState] = useState<AudioPlayerState>(() => idleState(!!meetingId && !!initialHasAudio));
  // A reload request is per meeting: a new meeting starts at 0 and trusts the view's flag again.
  const [reload, setReload] = useState<{ meetingId: Id | null; n: number }>({ meetingId, n: 0 });
  const reloads = reload.meetingId === meetingId ? reload.n : 0;

  const stateRef = useRef(state);
  stateRef.current = state;
  const run = useRef<Run | null>(null);
  const pending = useRef<number | null>(null);
  const owned = useRef<Owned | null>(null);
  const highestSeq = useRef(-Infinity);
  const newestLoad = useRef<number | null>(null);
  const refs = useMemo<LoadRefs>(() => ({ pending, owned, highestSeq, newestLoad, setState }), []);

  const bump = (id: Id) => setReload((r) => ({ meetingId: id, n: (r.meetingId === id ? r.n : 0) + 1 }));

  // The audio flag: the view's answer until something asks again.
  useEffect(() => {
    if (!meetingId) {
      setState((s) => (s.hasAudio ? { ...s, hasAudio: false } : s));
      return;
    }
    if (initialHasAudio !== undefined && reloads === 0) {
      setState((s) => (s.hasAudio === initialHasAudio ? s : { ...s, hasAudio: initialHasAudio }));
      return;
    }
    if (!bridge) return;
    let live = true;
    bridge.audio.hasAudio(meetingId).then(
      (has) => live && setState((s) => (s.hasAudio === !!has ? s : { ...s, hasAudio: !!has })),
      () => live && setState((s) => (s.hasAudio ? { ...s, hasAudio: false } : s)),
    );
    return () => {
      live = false;
    };
  }, [bridge, meetingId, initialHasAudio, reloads]);

  useEffect(() => {
    if (!bridge || !meetingId) return;
    const mine = (payload: unknown) => eventMeeting(payload) === meetingId;
    const stops = [
      bridge.audio.onAudioAvailable((p) => {
        if (mine(p) && !stateRef.current.isLoaded) bump(meetingId);
      }),
      bridge.audio.onAudioProcessed((p) => {
        if (mine(p)) bump(meetingId);
      }),
      bridge.audio.onAudioDeleted((p) => {
        if (!mine(p)) return;
        setState((s) => ({ ...s, hasAudio: false }));
        bump(meetingId);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [bridge, meetingId]);

  // The load of this run, and its abandonment.
  useEffect(() => {
    if (!bridge || !meetingId) return;
    const current: Run = { meetingId, abandoned: false, retried: false, timer: null };
    run.current = current;
    const tryLoad = () =>
      loadOwned(bridge, current, refs).then((failure) => {
        if (failure === undefined || current.abandoned) return;
        const text = errorText(failure);
        if (text.includes('processing')) setState((s) => ({ ...s, isProcessing: true }));
        else if (text.includes('missing')) {
          // Still missing after the retry: there is nothing to play until an event reloads.
          if (current.retried) return setState((s) => (s.hasAudio ? { ...s, hasAudio: false } : s));
          current.retried = true;
          current.timer = setTimeout(() => {
            current.timer = null;
            if (!current.abandoned) void tryLoad();
          }, MISSING_RETRY_MS);
        } else if (!text.includes('superseded')) console.error('[useAudioPlayer] load failed:', failure);
      });
    tryLoad().catch((error: unknown) => console.error('[useAudioPlayer] tryLoad threw:', error));
    return () => {
      current.abandoned = true;
      if (current.timer !== null) clearTimeout(current.timer);
      if (run.current === current) run.current = null;
      if (pending.current !== null) {
        bridge.playback.cancel(pending.current).catch(() => {});
        pending.current = null;
      }
      const own = owned.current;
      if (own && own.meetingId === meetingId) {
        owned.current = null;
        bridge.playback.stop(own.token).catch(() => {});
      }
      setState((s) => idleState(s.hasAudio));
      usePlaybackStore.getState().reset();
    };
  }, [bridge, meetingId, reloads, refs]);

  // The player's events, while this view owns the player for its meeting.
  useEffect(() => {
    if (!bridge || !meetingId) return;
    /** Whether an event passes the ownership and sequence tests; a foreign token ends the ownership. */
    const accept = (payload: unknown): boolean => {
      const own = owned.current;
      if (!own || own.meetingId !== meetingId || !isRecord(payload)) return false;
      const seq = num(payload.seq);
      if (seq === null || seq <= highestSeq.current) return false;
      highestSeq.current = seq;
      if (payload.token !== own.token) {
        owned.current = null;
        setState((s) => (s.isPlaying ? { ...s, isPlaying: false } : s));
        return false;
      }
      return true;
    };
    const onState = (payload: unknown) => {
      if (!accept(payload)) return;
      const p = payload as Record<string, unknown>;
      setState((s) => {
        const isLoaded = typeof p.loaded === 'boolean' ? p.loaded : s.isLoaded;
        const isPlaying = typeof p.playing === 'boolean' ? p.playing : s.isPlaying;
        const duration = num(p.duration) ?? s.duration;
        return isLoaded === s.isLoaded && isPlaying === s.isPlaying && duration === s.duration
          ? s
          : { ...s, isLoaded, isPlaying, duration };
      });
      position(p.meetingPosition);
    };
    const stops = [
      bridge.playback.onState(onState),
      bridge.playback.onPosition(onState),
      bridge.playback.onEnded((payload) => {
        if (!accept(payload)) return;
        setState((s) => (s.isPlaying ? { ...s, isPlaying: false } : s));
        usePlaybackStore.getState().reset();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [bridge, meetingId]);

  const controls = useMemo<AudioPlayerControls>(() => {
    if (!bridge) return inertControls;
    const pb = bridge.playback;
    /** The owned token, loading the meeting again first when another player took over; null drops the control. */
    const ensureOwner = async (): Promise<number | null> => {
      const current = run.current;
      if (!current || current.abandoned) return null;
      const own = owned.current;
      if (own && own.meetingId === current.meetingId) return own.token;
      const failure = await loadOwned(bridge, current, refs);
      if (current.abandoned) return null;
      if (failure !== undefined) {
        console.error('[useAudioPlayer] reload before control failed:', failure);
        return null;
      }
      return owned.current?.token ?? null;
    };
    const ignore = () => {};
    const play = () => {
      void ensureOwner().then((token) => {
        if (token !== null) pb.play(token).catch(ignore);
      });
    };
    const pause = () => {
      const own = owned.current;
      if (own) pb.pause(own.token).catch(ignore);
    };
    return {
      play,
      pause,
      toggle: () => (stateRef.current.isPlaying ? pause() : play()),
      seek(seconds) {
        void ensureOwner().then((token) => {
          if (token !== null) pb.seek(token, seconds).catch(ignore);
        });
      },
      seekToMeetingTime(seconds) {
        void ensureOwner().then((token) => {
          if (token !== null) pb.seekToMeetingTime(token, seconds).catch(ignore);
        });
      },
      seekToSegment(seconds) {
        void ensureOwner().then(async (token) => {
          if (token === null) return;
          try {
            await pb.seekToMeetingTime(token, seconds);
          } catch (error) {
            console.error('[useAudioPlayer] seek before play failed:', error);
            return;
          }
          if (!stateRef.current.isPlaying) pb.play(token).catch(ignore);
        });
      },
      stop() {
        const own = owned.current;
        if (own) pb.stop(own.token).catch(ignore);
        usePlaybackStore.getState().setPosition(0);
      },
    };
  }, [bridge, refs]);

  return useMemo(() => ({ state, controls }), [state, controls]);
}

const inertControls: AudioPlayerControls = {
  play() {},
  pause() {},
  toggle() {},
  seek() {},
  seekToMeetingTime() {},
  seekToSegment() {},
  stop() {},
};

interface LoadRefs {
  pending: { current: number | null };
  owned: { current: Owned | null };
  highestSeq: { current: number };
  /** The token of the newest load: an older load's late answer must not take the player back. */
  newestLoad: { current: number | null };
  setState: (patch: (s: AudioPlayerState) => AudioPlayerState) => void;
}

/**
 * Loads the run's meeting under a fresh token and, unless the run was
 * abandoned meanwhile, takes the player over. Resolves with the failure, or
 * undefined after a success or an abandoned run.
 */
async function loadOwned(bridge: Bridge, current: Run, refs: LoadRefs): Promise<unknown> {
  const token = bridge.playback.reserveToken();
  refs.pending.current = token;
  refs.newestLoad.current = token;
  let answer: unknown;
  try {
    answer = await bridge.playback.loadMeeting(token, current.meetingId);
  } catch (failure) {
    if (refs.pending.current === token) refs.pending.current = null;
    return current.abandoned || refs.newestLoad.current !== token ? undefined : (failure ?? 'load failed');
  }
  if (refs.pending.current === token) refs.pending.current = null;
  if (current.abandoned || refs.newestLoad.current !== token) return undefined;
  const a = isRecord(answer) ? answer : {};
  refs.owned.current = { meetingId: current.meetingId, token };
  const seq = num(a.seq);
  if (seq !== null && seq > refs.highestSeq.current) refs.highestSeq.current = seq;
  refs.setState((s) => ({
    ...s,
    isLoaded: a.loaded === true,
    isPlaying: a.playing === true,
    duration: num(a.duration) ?? 0,
    isProcessing: false,
  }));
  position(a.meetingPosition);
  return undefined;
}
