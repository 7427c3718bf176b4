// Where the meeting's playback is: the meeting time and the line being played,
// for the transcript and the timeline. Only a change of the active line
// touches `activeSegmentId`, so rows re-render only when they turn on or off.
//
//   usePlaybackStore.getState().setPosition(12.5);
//   const active = useIsActiveSegment(line.id);
import { create } from 'zustand';
import type { Id } from './engineReducer';

export interface TimedSegment {
  id: Id;
  startTime: number;
}

export interface PlaybackStore {
  meetingTime: number;
  activeSegmentId: Id | null;
  segments: TimedSegment[];
  setSegments(segments: TimedSegment[]): void;
  setPosition(seconds: number): void;
  reset(): void;
}

/** The last segment starting at or before `time` in a start-ordered list, or null. */
export function activeSegmentAt(segments: readonly TimedSegment[], time: number): Id | null {
  let lo = 0;
  let hi = segments.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (segments[mid]!.startTime <= time) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found < 0 ? null : segments[found]!.id;
}

export const usePlaybackStore = create<PlaybackStore>()((set, get) => ({
  meetingTime: 0,
  activeSegmentId: null,
  segments: [],
  setSegments(segments) {
    set({ segments, activeSegmentId: activeSegmentAt(segments, get().meetingTime) });
  },
  setPosition(seconds) {
    const active = activeSegmentAt(get().segments, seconds);
    if (active === get().activeSegmentId) set({ meetingTime: seconds });
    else set({ meetingTime: seconds, activeSegmentId: active });
  },
  reset() {
    set({ meetingTime: 0, activeSegmentId: null });
  },
}));

export const useMeetingTime = () => usePlaybackStore((s) => s.meetingTime);
export const useIsActiveSegment = (id: Id) => usePlaybackStore((s) => s.activeSegmentId === id);
