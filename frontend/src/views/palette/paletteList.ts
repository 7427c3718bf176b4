// What the palette lists for a query and tab: the rows in kind groups, the
// tab counts, and whether a loading query may keep the previous hits on screen.
//   const rows = buildPaletteList({ query, tab, recents, result, actions, now })

import {
  actionItem,
  meetingItem,
  segmentItem,
  speakerItem,
  type PaletteAction,
  type PaletteItem,
  type PaletteSearchResult,
} from './paletteItems';

export type PaletteTab = 'all' | 'meetings' | 'people' | 'segments';

export const PALETTE_TABS: readonly { value: PaletteTab; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'meetings', label: 'Recordings' },
  { value: 'people', label: 'People' },
  { value: 'segments', label: 'Transcripts' },
];

export interface PaletteRow {
  item: PaletteItem;
  /** The group's label on the first row of each group. */
  groupLabel: string | null;
}

export interface ListInputs {
  /** The trimmed query; empty for none. */
  query: string;
  tab: PaletteTab;
  recents: readonly Record<string, unknown>[];
  /** The hits on screen, or null while there are none to show. */
  result: PaletteSearchResult | null;
  actions: readonly PaletteAction[];
  now: number;
}

function groupLabel(kind: PaletteItem['kind'], withQuery: boolean): string {
  switch (kind) {
    case 'meeting':
      return withQuery ? 'Recordings' : 'Recent recordings';
    case 'speaker':
      return 'People';
    case 'segment':
      return 'Transcript matches';
    case 'action':
      return 'Actions';
  }
}

export function buildPaletteList(i: ListInputs): PaletteRow[] {
  const withQuery = i.query.trim() !== '';
  const items: PaletteItem[] = [];
  if (!withQuery) {
    items.push(...i.recents.map(meetingItem), ...i.actions.map(actionItem));
  } else {
    const r = i.result;
    if (r && (i.tab === 'all' || i.tab === 'meetings')) items.push(...r.meetings.map(meetingItem));
    if (r && (i.tab === 'all' || i.tab === 'people')) items.push(...r.people.map((p) => speakerItem(p, i.now)));
    if (r && (i.tab === 'all' || i.tab === 'segments')) items.push(...r.segments.map(segmentItem));
    if (i.tab === 'all') items.push(...i.actions.map(actionItem));
  }
  return items.map((item, n) => ({
    item,
    groupLabel: n === 0 || items[n - 1]!.kind !== item.kind ? groupLabel(item.kind, withQuery) : null,
  }));
}

export function tabCounts(i: Omit<ListInputs, 'tab' | 'now'>): Record<PaletteTab, number> {
  const withQuery = i.query.trim() !== '';
  const meetings = withQuery ? (i.result?.meetings.length ?? 0) : i.recents.length;
  const people = withQuery ? (i.result?.people.length ?? 0) : 0;
  const segments = withQuery ? (i.result?.segments.length ?? 0) : 0;
  return {
    all: meetings + people + segments + i.actions.length,
    meetings,
    people,
    segments,
  };
}

/** Typing on or deleting back keeps the earlier hits while the new ones load. */
export function keepsPreviousResult(previous: string, next: string): boolean {
  if (previous === '' || next === '') return false;
  return next.startsWith(previous) || previous.startsWith(next);
}

/** The tab a fresh opening starts on: People in the people area, else All. */
export function openingTab(viewKind: string): PaletteTab {
  return viewKind === 'speaker' || viewKind === 'speakers' || viewKind === 'speakersReview' ? 'people' : 'all';
}

export const resultsLabel = (n: number) => `${n} ${n === 1 ? 'result' : 'results'}`;
