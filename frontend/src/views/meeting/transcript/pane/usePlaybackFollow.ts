// Following playback: the pane's lines go to the playback store while the
// meeting's audio is loaded (it derives the line being played), and while
// playing each newly active line is brought to the top unless already in view.
import { useEffect, useRef } from 'react';
import { usePlaybackStore } from '../../../../stores/playbackStore';
import type { Id, TranscriptLine, TranscriptScrollHandle } from '../../types';

export const FOLLOW_OFFSET_PX = 24;

export function usePlaybackFollow(
  lines: readonly TranscriptLine[],
  loaded: boolean,
  playing: boolean,
  handle: { current: TranscriptScrollHandle },
): void {
  useEffect(() => {
    if (!loaded) return;
    usePlaybackStore.getState().setSegments(lines.map((l) => ({ id: l.id, startTime: l.startTime })));
  }, [lines, loaded]);
  useEffect(() => () => usePlaybackStore.getState().setSegments([]), []);

  const remembered = useRef<Id | null>(null);
  useEffect(() => {
    if (!playing) return;
    const follow = (active: Id | null) => {
      if (!active || active === remembered.current) return;
      if (handle.current.isSegmentVisible?.(active)) remembered.current = active;
      else if (handle.current.scrollToSegment?.(active, { align: 'start', behavior: 'smooth', offset: FOLLOW_OFFSET_PX }))
        remembered.current = active;
    };
    return usePlaybackStore.subscribe((s, old) => {
      if (s.activeSegmentId !== old.activeSegmentId) follow(s.activeSegmentId);
    });
  }, [playing, handle]);
}
