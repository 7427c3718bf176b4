// The palette's data while it is open: the recent recordings, the debounced
// search with the earlier hits kept while a related query loads, and the
// record preflight of the current opening.
//   const { recents, result } = usePaletteSearch(open, text)

import { useEffect, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useDebouncedValue } from '../../components/shared/hooks';
import { queryKeys } from '../../query/keys';
import { isRecord } from '../../stores/backend';
import { EMPTY_PREFLIGHT, readPreflight, type RecordOffer } from '../../shell/recordOffer';
import { usePage } from '../../windows/PageContext';
import { readSearchResult, type PaletteSearchResult } from './paletteItems';
import { keepsPreviousResult } from './paletteList';

export const SEARCH_DEBOUNCE_MS = 200;
export const RECENTS_LIMIT = 5;

async function logged<T>(tag: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    console.error(`[CommandPalette] ${tag} failed:`, error);
    throw error;
  }
}

export interface PaletteSearch {
  /** The trimmed query text; empty for none. */
  query: string;
  /** The query whose hits are on screen (for highlighting). */
  shownQuery: string;
  recents: Record<string, unknown>[];
  /** The hits on screen, or null while none belong to the query. */
  result: PaletteSearchResult | null;
}

export function usePaletteSearch(open: boolean, text: string): PaletteSearch {
  const { bridge } = usePage();
  const query = text.trim();
  const debounced = useDebouncedValue(query, SEARCH_DEBOUNCE_MS, open);

  const recents = useQuery({
    queryKey: queryKeys.paletteRecents,
    queryFn: () =>
      logged('recents', async () => {
        const rows = await bridge!.database.searchMeetings(null, { limit: RECENTS_LIMIT });
        return Array.isArray(rows) ? rows.filter(isRecord) : [];
      }),
    enabled: open && bridge !== null,
  });

  const search = useQuery({
    queryKey: queryKeys.paletteSearch(debounced),
    queryFn: () => logged('search', async () => readSearchResult(await bridge!.database.paletteSearch(debounced))),
    enabled: open && bridge !== null && debounced !== '',
  });

  // The latest hits that arrived, with the query they answer.
  const last = useRef<{ query: string; data: PaletteSearchResult } | null>(null);
  if (search.isSuccess && debounced !== '' && (last.current?.query !== debounced || last.current.data !== search.data))
    last.current = { query: debounced, data: search.data };

  const held = last.current;
  const shown = query !== '' && held && (held.query === query || keepsPreviousResult(held.query, query)) ? held : null;
  return { query, shownQuery: shown?.query ?? '', recents: recents.data ?? [], result: shown?.data ?? null };
}

export type Preflight = Omit<RecordOffer, 'resumable'>;

/** The preflight of the current opening; an earlier opening's late answer is dropped. */
export function usePreflight(open: boolean): Preflight {
  const { bridge } = usePage();
  const [preflight, setPreflight] = useState<Preflight>(EMPTY_PREFLIGHT);
  const generation = useRef(0);
  useEffect(() => {
    if (!open || !bridge) return;
    const mine = ++generation.current;
    setPreflight(EMPTY_PREFLIGHT);
    bridge.engine
      .recordPreflight()
      .then((value) => {
        if (mine === generation.current) setPreflight(readPreflight(value));
      })
      .catch((error: unknown) => console.error('[CommandPalette] preflight failed:', error));
    return () => {
      // Closing outdates the answer as well.
      if (mine === generation.current) generation.current++;
    };
  }, [open, bridge]);
  return preflight;
}
