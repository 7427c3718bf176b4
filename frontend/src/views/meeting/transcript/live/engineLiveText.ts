// The live text of lines as rows read it: looked up by identifier in a map
// rebuilt only when the engine store's line list changes, with one stable
// record per line object so that unchanged rows do not redraw.
import { useEngineStore, type LiveSegment } from '../../../../stores/engineStore';
import type { Id } from '../../types';
import type { LiveText, LiveTextSource } from '../layout';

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

/** The engine store as a live-text source; `override` (the frame's map of pending text) wins where it answers. */
export function engineLiveText(override?: (id: Id) => LiveText | undefined): LiveTextSource {
  return {
    subscribe: (onChange) => useEngineStore.subscribe((s, old) => s.segments !== old.segments && onChange()),
    get: (id) => override?.(id) ?? liveTextMap(useEngineStore.getState().segments).get(id),
  };
}
