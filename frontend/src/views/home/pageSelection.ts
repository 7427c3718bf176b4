// Which page the home view shows, which state its upcoming strip is in, and
// the notice when the filters hide everything.
//
//   selectHomePage({ recordingsLoading: false, … }) // 'library'
import type { FilterKind } from '../library/filterView';

export type HomePage = 'blank' | 'noMeetings' | 'welcome' | 'library';

export interface PageInputs {
  recordingsLoading: boolean;
  upcomingLoading: boolean;
  calendarAvailable: boolean;
  /** The connected-account count has an answer (a failure counts as one). */
  connectionsKnown: boolean;
  recordings: number;
  upcoming: number;
  importsLoading: boolean;
  importsExist: boolean;
}

export function selectHomePage(i: PageInputs): HomePage {
  if (i.recordingsLoading || i.upcomingLoading || (i.calendarAvailable && !i.connectionsKnown)) return 'blank';
  if (i.recordings === 0 && i.upcoming === 0) {
    if (i.importsLoading) return 'blank';
    return i.importsExist ? 'noMeetings' : 'welcome';
  }
  return 'library';
}

/** The first view is ready once loaded and with rows, or once it knows about imports. */
export function firstViewReady(i: PageInputs): boolean {
  if (i.recordingsLoading || i.upcomingLoading) return false;
  return i.recordings + i.upcoming > 0 || !i.importsLoading;
}

export type StripState = 'list' | 'filtered-out' | 'no-provider' | 'empty';

export interface StripInputs {
  filteredUpcoming: number;
  upcoming: number;
  calendarAvailable: boolean;
  connectionsKnown: boolean;
  connections: number;
}

/** null: no strip at all. */
export function upcomingStripState(i: StripInputs): StripState | null {
  if (i.filteredUpcoming > 0) return 'list';
  if (i.upcoming > 0) return 'filtered-out';
  if (i.calendarAvailable && i.connectionsKnown) return i.connections > 0 ? 'empty' : 'no-provider';
  return null;
}

const SINGLE_KIND_NOTICE: Record<FilterKind, string> = {
  tags: 'No recordings match the selected tags.',
  speakers: 'No recordings match the selected speakers.',
  date: 'No recordings on the selected date.',
};

/** The notice when the filters leave nothing visible; null otherwise. */
export function filterNotice(activeKinds: readonly FilterKind[], visibleCount: number): string | null {
  if (activeKinds.length === 0 || visibleCount > 0) return null;
  if (activeKinds.length > 1) return 'No recordings match the active filters.';
  return SINGLE_KIND_NOTICE[activeKinds[0]!];
}
