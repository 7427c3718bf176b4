// The live text of lines as rows read it. The source is made once per pane
// and never changes identity, so the memoised rows keep their props while
// text grows; a row redraws only when its own line's record changes. The
// frame's map of pending text (reused while none changed) answers first and
// is swapped in after each render that brings a new one; the engine store's
// lines answer where there is no such map.
import { useLayoutEffect, useState } from 'react';
import { useEngineStore, type LiveSegment } from '../../../../stores/engineStore';
import type { Id } from '../../types';
import type { LiveText, LiveTextSource } from '../layout';

type LiveTextOf = (id: Id) => LiveText | undefined;

const records = new WeakMap<LiveSegment, LiveText>();
const maps = new WeakMap<readonly LiveSegment[], Map<Id, LiveText>>();

function recordOf(s: LiveSegment): LiveText {
  let r = records.get(s);
  if (!r) records.set(s, (r = { text: s.text, endTime: s.endTime, wordTimings: s.wordTimings }));
  return r;
}

export function liveTextMap(segments: readonly LiveSegment[]): Map<Id, LiveText> {
  let map = maps.get(segments);
  if (!map) {
    map = new Map(segments.map((s) => [s.id, recordOf(s)]));
    maps.set(segments, map);
  }
  return map;
}

export interface SwappableLiveText extends LiveTextSource {
  /** Replaces the frame's map, without telling anyone. */
  swap(override: LiveTextOf | undefined): void;
  /** Tells the rows to read again. */
  notify(): void;
}

/** The engine store as a live-text source; `override` (the frame's map of pending text) answers instead where given. */
export function engineLiveText(override?: LiveTextOf): SwappableLiveText {
  let current = override;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  // One store subscription for all the rows, heard only while no map is given.
  let stop: (() => void) | null = null;
  return {
    subscribe: (onChange) => {
      listeners.add(onChange);
      stop ??= useEngineStore.subscribe((s, old) => {
        if (!current && s.segments !== old.segments) notify();
      });
      return () => {
        listeners.delete(onChange);
        if (listeners.size === 0 && stop) {
          stop();
          stop = null;
        }
      };
    },
    // With the frame's map, committed lines draw their own text: no map over
    // every line is built per token.
    get: (id) => (current ? current(id) : liveTextMap(useEngineStore.getState().segments).get(id)),
    swap: (next) => {
      current = next;
    },
    notify,
  };
}

/**
 * One source for the pane's life. A new map is swapped in while the render
 * that brought it runs, so rows drawn in that render already read it (a new
 * or committed line draws once); the rows it skipped, memoised, are told
 * after it and redraw where their own record changed.
 */
export function useLiveTextSource(override: LiveTextOf | undefined): LiveTextSource {
  const [source] = useState(() => engineLiveText(override));
  source.swap(override);
  useLayoutEffect(() => source.notify(), [source, override]);
  return source;
}
