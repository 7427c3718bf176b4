// The navigation store: the current view and its history, with the listeners
// that follow the back end's navigation requests and the engine's sessions.
//   useNavigationStore.getState().selectMeeting(id)

import { create } from 'zustand';
import { isRecord, listenQuietly, singleStart, str, type Backend } from './backend';
import { useEngineStore } from './engineStore';
import * as nav from './navigationHistory';
import type { Id } from './engineReducer';
import type { NavigationState, View } from './navigationHistory';

export * from './navigationHistory';

export interface NavigationStore extends NavigationState {
  navigateHome(): void;
  navigateImports(): void;
  selectMeeting(meetingId: Id, preloaded?: unknown): void;
  navigateSpeakers(): void;
  navigateSpeakersReview(): void;
  selectSpeaker(speakerId: Id): void;
  navigateInsights(): void;
  navigateDictations(): void;
  navigateFeedback(): void;
  navigateFeedbackPage(page: string): void;
  navigateSettings(tab?: string): void;
  navigateLive(meetingId: Id): void;
  leaveMeeting(): void;
  pruneHistory(keep: (v: View) => boolean): void;
  speakerDeleted(speakerId: Id): void;
  speakerMerged(mergedAwayId: Id, survivingId: Id): void;
  meetingGone(meetingId: Id): void;
  goBack(): void;
  goForward(): void;
}

export const SETTINGS_TABS = [
  'General',
  'Recording behaviour',
  'Meeting apps',
  'Notifications',
  'Transcription',
  'Speakers',
  'LLMs',
  'Summaries',
  'Dictation',
  'Calendar',
  'Exports',
  'MCP',
  'Assistant',
  'Sync',
  'Experimental',
  'About',
  'Help',
] as const;

export const useNavigationStore = create<NavigationStore>()((set, get) => {
  const apply = (fn: (s: NavigationState) => NavigationState) => {
    const s = get();
    const next = fn(s);
    if (next !== s) set(next);
  };
  const push = (view: View) => apply((s) => nav.pushView(s, view));
  return {
    ...nav.initialNavigation(),
    navigateHome: () => push({ kind: 'home' }),
    navigateImports: () => push({ kind: 'imports' }),
    selectMeeting: (meetingId, preloaded) =>
      push(preloaded === undefined ? { kind: 'meeting', meetingId } : { kind: 'meeting', meetingId, preloaded }),
    navigateSpeakers: () => push({ kind: 'speakers' }),
    navigateSpeakersReview: () => push({ kind: 'speakersReview' }),
    selectSpeaker: (speakerId) => push({ kind: 'speaker', speakerId }),
    navigateInsights: () => push({ kind: 'insights' }),
    navigateDictations: () => push({ kind: 'dictations' }),
    navigateFeedback: () => push({ kind: 'feedback', page: 'landing' }),
    navigateFeedbackPage: (page) => push({ kind: 'feedback', page }),
    navigateSettings: (tab) => push(tab === undefined ? { kind: 'settings' } : { kind: 'settings', tab }),
    navigateLive: (meetingId) => push({ kind: 'live', meetingId }),
    leaveMeeting: () => apply(nav.leaveMeeting),
    pruneHistory: (keep) => apply((s) => nav.pruneHistory(s, keep)),
    speakerDeleted: (id) => apply((s) => nav.speakerDeleted(s, id)),
    speakerMerged: (from, to) => apply((s) => nav.speakerMerged(s, from, to)),
    meetingGone: (id) => apply((s) => nav.meetingGone(s, id)),
    goBack: () => apply(nav.goBack),
    goForward: () => apply(nav.goForward),
  };
});

export interface NavigationOptions {
  /** Warms the meeting's queries before it is shown (chrome, chapters, audio). */
  prefetchMeeting?: (meetingId: Id) => void;
  /**
   * Whether this page reports its viewed meeting to the back end. The back end
   * keeps one value for the whole program, so only the main window should.
   */
  reportViewedMeeting?: boolean;
  /** Where the page-level "vorma:navigate" event is listened for. */
  target?: EventTarget;
}

const start = singleStart('initNavigationStore');

export function initNavigationStore(b: Backend, options: NavigationOptions = {}): void {
  start();
  const store = useNavigationStore;
  const prefetch = (id: Id) => {
    try {
      options.prefetchMeeting?.(id);
    } catch (error) {
      console.error('[navigationStore] prefetch failed:', error);
    }
  };
  const openLive = (id: Id) => {
    prefetch(id);
    store.getState().navigateLive(id);
  };
  const openMeeting = (id: Id) => {
    prefetch(id);
    store.getState().selectMeeting(id);
  };

  if (options.reportViewedMeeting !== false) {
    let reported: Id | null | undefined;
    const report = (view: View) => {
      const meetingId = nav.meetingIdOf(view);
      if (meetingId === reported) return;
      reported = meetingId;
      b.invoke('app_set_viewed_meeting', { meetingId }).catch((error: unknown) =>
        console.warn('[navigation] setViewedMeeting failed', error),
      );
    };
    report(store.getState().view);
    store.subscribe((s) => report(s.view));
  }

  void listenQuietly(b, 'settings:navigate', (p) => {
    const tab = str(p);
    if (tab === 'Feedback') store.getState().navigateFeedback();
    else if (tab !== null && (SETTINGS_TABS as readonly string[]).includes(tab)) store.getState().navigateSettings(tab);
    else store.getState().navigateSettings();
  });

  const target = options.target ?? (typeof window !== 'undefined' ? window : undefined);
  target?.addEventListener('vorma:navigate', (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (isRecord(detail) && detail.kind === 'feedback') store.getState().navigateFeedback();
  });

  void listenQuietly(b, 'meeting:navigate', (p) => {
    const id = str(p);
    if (id !== null) openMeeting(id);
  });
  void listenQuietly(b, 'recording:navigate-starting', (p) => {
    const id = str(p);
    if (id !== null) openLive(id);
  });
  void listenQuietly(b, 'recording:pending-cleared', (p) => {
    if (!isRecord(p)) return;
    const { view } = store.getState();
    // Leave only a view of that very meeting: its live view, or any view of a
    // meeting whose row was reaped.
    if (nav.meetingIdOf(view) === str(p.meetingId) && (view.kind === 'live' || p.reaped === true))
      store.getState().navigateHome();
  });
  void listenQuietly(b, 'import:reveal', () => store.getState().navigateImports());
  void listenQuietly(b, 'meeting:gone', (p) => {
    const id = str(p);
    if (id !== null) store.getState().meetingGone(id);
  });

  b.invoke('get_pending_recording_meeting')
    .then((id) => {
      if (typeof id === 'string' && id !== '') openLive(id);
    })
    .catch((error: unknown) => console.error('[navigationStore] getPendingRecordingMeeting failed:', error));

  let previous = useEngineStore.getState();
  useEngineStore.subscribe((engine) => {
    const before = previous;
    previous = engine;
    if (
      before.isSessionActive === engine.isSessionActive &&
      before.activeMeetingId === engine.activeMeetingId &&
      before.lastSessionOutcome === engine.lastSessionOutcome
    )
      return;
    if (engine.isSessionActive && engine.activeMeetingId && !engine.importProgress) {
      if (!before.isSessionActive || before.activeMeetingId !== engine.activeMeetingId)
        store.getState().navigateLive(engine.activeMeetingId);
      return;
    }
    if (before.isSessionActive && !engine.isSessionActive) {
      const outcome = engine.lastSessionOutcome;
      queueMicrotask(() => {
        if (!outcome) return;
        if (outcome.discarded) store.getState().navigateHome();
        else if (!outcome.isImport) openMeeting(outcome.meetingId);
      });
    }
  });
}
