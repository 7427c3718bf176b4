// The summary tab's stream as React state: one `SummaryStream` per mounted
// meeting, its snapshot kept in the query cache and followed once loaded.
//
//   const { state, loaded, generate, stop, remember } = useSummaryStream(meetingId, canGenerate);
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import type { Bridge } from '../../../bridge';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { meetingQueries } from '../queries';
import type { Id } from '../types';
import type { Recipe } from './recipe';
import { parseThinking } from './thinking';
import {
  initialStreamState,
  provenanceOf,
  readSnapshot,
  SummaryStream,
  type SummarySnapshot,
  type SummaryStreamState,
} from './summaryStream';

/** What the tab shows while the first load runs, from a snapshot already in the cache. */
export function stateFromCache(state: SummaryStreamState, cached: SummarySnapshot | null): SummaryStreamState {
  if (state.phase !== 'loading' || !cached || cached.inFlight !== null) return state;
  if (cached.saved) {
    const { thinking, answer } = parseThinking(cached.saved.content);
    return { ...state, phase: 'complete', thinking: thinking ?? '', answer, provenance: provenanceOf(cached.saved) };
  }
  if (cached.queued) return { ...state, phase: 'queued', reason: cached.queued };
  return { ...state, phase: 'idle' };
}

export function useSummaryStream(meetingId: Id, canGenerate: (recipe: Recipe) => boolean) {
  const { bridge } = usePage();
  const client = useQueryClient();
  const [state, setState] = useState<SummaryStreamState>(initialStreamState);
  const [loaded, setLoaded] = useState(false);
  const stream = useRef<SummaryStream | null>(null);
  const can = useRef(canGenerate);
  can.current = canGenerate;

  useEffect(() => {
    if (!bridge) return;
    const key = queryKeys.summary(meetingId);
    const s: SummaryStream = new SummaryStream(meetingId, {
      llm: bridge.llm,
      cache: (snapshot) => client.setQueryData(key, snapshot),
      onChange: (next) => {
        setState(next);
        setLoaded(s.loaded);
      },
      canGenerate: (recipe) => can.current(recipe),
    });
    stream.current = s;
    setState(initialStreamState());
    setLoaded(false);
    s.start();
    return () => {
      s.stop();
      if (stream.current === s) stream.current = null;
    };
  }, [bridge, client, meetingId]);

  const snapshot = useQuery({ ...summaryQuery(bridge, meetingId), enabled: loaded && bridge !== null });
  useEffect(() => {
    if (snapshot.data !== undefined) stream.current?.cacheChanged(readSnapshot(snapshot.data));
  }, [snapshot.data]);

  const cached = useMemo(
    () => (state.phase === 'loading' ? readCached(client.getQueryData(queryKeys.summary(meetingId))) : null),
    [client, meetingId, state.phase],
  );

  const generate = useCallback((recipe: Recipe) => stream.current?.generate(recipe), []);
  const stop = useCallback(() => stream.current?.stopRun(), []);
  const remember = useCallback((content: string) => stream.current?.remember(content), []);
  return { state: stateFromCache(state, cached), loaded, generate, stop, remember };
}

// The preview page has no bridge; the query then never runs.
const summaryQuery = (bridge: Bridge | null, meetingId: Id) =>
  bridge ? meetingQueries(bridge).summary(meetingId) : { queryKey: queryKeys.summary(meetingId), queryFn: () => null };

const readCached = (value: unknown) => (value === undefined || value === null ? null : readSnapshot(value));
