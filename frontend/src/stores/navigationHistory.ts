// The navigation history as pure functions: views, their identities and the
// push, back, forward and prune rules (at most 50 entries).
//   const next = pushView(state, { kind: 'home' })

import type { Id } from './engineReducer';

export type View =
  | { kind: 'home' }
  | { kind: 'imports' }
  | { kind: 'meeting'; meetingId: Id; preloaded?: unknown }
  | { kind: 'live'; meetingId: Id }
  | { kind: 'speakers' }
  | { kind: 'speakersReview' }
  | { kind: 'speaker'; speakerId: Id }
  | { kind: 'insights' }
  | { kind: 'dictations' }
  | { kind: 'feedback'; page: string }
  | { kind: 'settings'; tab?: string };

export type SidebarSection =
  | 'home'
  | 'imports'
  | 'speakers'
  | 'insights'
  | 'dictations'
  | 'feedback'
  | 'settings';

export interface NavigationState {
  view: View;
  history: View[];
  cursor: number;
  canGoBack: boolean;
  canGoForward: boolean;
}

export const HISTORY_LIMIT = 50;

export const HOME: View = { kind: 'home' };

/** Views of equal identity share one history entry. */
export function viewIdentity(v: View): string {
  switch (v.kind) {
    case 'meeting':
    case 'live':
      return `meeting-${v.meetingId}`;
    case 'speakersReview':
      return 'speakers-review';
    case 'speaker':
      return `speaker-${v.speakerId}`;
    case 'feedback':
      return `feedback-${v.page}`;
    default:
      return v.kind;
  }
}

/** The key that remounts the content area (with its entry animation). */
export function contentKey(v: View): string {
  switch (v.kind) {
    case 'meeting':
    case 'live':
      return `meeting-${v.meetingId}`;
    case 'speakers':
    case 'speakersReview':
    case 'speaker':
      return 'speakers';
    default:
      return v.kind;
  }
}

export function sidebarSection(v: View, isImportMeeting: (id: Id) => boolean = () => false): SidebarSection {
  switch (v.kind) {
    case 'meeting':
      return isImportMeeting(v.meetingId) ? 'imports' : 'home';
    case 'live':
      return 'home';
    case 'speakersReview':
    case 'speaker':
      return 'speakers';
    default:
      return v.kind;
  }
}

export function meetingIdOf(v: View): Id | null {
  return v.kind === 'meeting' || v.kind === 'live' ? v.meetingId : null;
}

function withCursor(history: View[], cursor: number, view?: View): NavigationState {
  return {
    view: view ?? history[cursor]!,
    history,
    cursor,
    canGoBack: cursor > 0,
    canGoForward: cursor < history.length - 1,
  };
}

export function initialNavigation(): NavigationState {
  return withCursor([HOME], 0);
}

export function pushView(state: NavigationState, view: View): NavigationState {
  const current = state.history[state.cursor];
  if (current && viewIdentity(current) === viewIdentity(view)) return { ...state, view };
  let history = [...state.history.slice(0, state.cursor + 1), view];
  if (history.length > HISTORY_LIMIT) history = history.slice(history.length - HISTORY_LIMIT);
  return withCursor(history, history.length - 1);
}

export function goBack(state: NavigationState): NavigationState {
  return state.cursor > 0 ? withCursor(state.history, state.cursor - 1) : state;
}

export function goForward(state: NavigationState): NavigationState {
  return state.cursor < state.history.length - 1 ? withCursor(state.history, state.cursor + 1) : state;
}

export function pruneHistory(state: NavigationState, keep: (v: View) => boolean): NavigationState {
  if (state.history.every(keep)) return state;
  const history: View[] = [];
  let cursor = -1;
  state.history.forEach((v, i) => {
    if (!keep(v)) return;
    const last = history[history.length - 1];
    if (!last || viewIdentity(last) !== viewIdentity(v)) history.push(v);
    if (i <= state.cursor) cursor = history.length - 1;
  });
  if (history.length === 0) return withCursor([HOME], 0);
  cursor = Math.max(0, cursor);
  // The shown view may be newer than its entry (same identity); keep it when its
  // entry survives as the current one.
  const currentEntry = state.history[state.cursor];
  const keepsShown =
    currentEntry !== undefined && keep(currentEntry) && viewIdentity(history[cursor]!) === viewIdentity(state.view);
  return withCursor(history, cursor, keepsShown ? state.view : undefined);
}

export function leaveMeeting(state: NavigationState): NavigationState {
  if (meetingIdOf(state.view) === null) return state;
  const previous = state.history[state.cursor - 1];
  if (previous && (previous.kind === 'home' || previous.kind === 'imports')) return goBack(state);
  return pushView(state, HOME);
}

const isProfileOf = (id: Id) => (v: View) => v.kind === 'speaker' && v.speakerId === id;

export function speakerDeleted(state: NavigationState, speakerId: Id): NavigationState {
  const pushed = pushView(state, { kind: 'speakers' });
  return pruneHistory(pushed, (v) => !isProfileOf(speakerId)(v));
}

export function speakerMerged(state: NavigationState, mergedAwayId: Id, survivingId: Id): NavigationState {
  const surviving: View = { kind: 'speaker', speakerId: survivingId };
  const previous = state.history[state.cursor - 1];
  let next: NavigationState;
  if (previous && isProfileOf(survivingId)(previous)) {
    next = withCursor(state.history.slice(0, state.cursor), state.cursor - 1);
  } else {
    const history = [...state.history.slice(0, state.cursor), surviving];
    next = withCursor(history, history.length - 1);
  }
  return pruneHistory(next, (v) => !isProfileOf(mergedAwayId)(v));
}

export function meetingGone(state: NavigationState, meetingId: Id): NavigationState {
  const left = meetingIdOf(state.view) === meetingId ? leaveMeeting(state) : state;
  return pruneHistory(left, (v) => meetingIdOf(v) !== meetingId);
}
