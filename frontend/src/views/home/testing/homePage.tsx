// A page for home-view tests: the meeting tests' scripted page with the
// window's list queries over it, fresh client stores, and small fixtures.
//
//   const page = homePage({ db_fetch_meetings: [recording({ id: 'a' })] });
//   page.render(<HomeView />);
import { vi } from 'vitest';
import { createQueries } from '../../../query/queries';
import type { MeetingRow } from '../../../query/lists';
import { initialEngineState, useEngineStore } from '../../../stores/engineStore';
import { initialNavigation, useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore, type Settings } from '../../../stores/settingsStore';
import { useLibraryFilters } from '../../library/libraryFilters';
import { meetingPage, type Answers } from '../../meeting/testing/meetingPage';

export { flush, deferred, pending, refusal } from '../../meeting/testing/meetingPage';

/** Answers of an empty library with no calendar account. */
export const EMPTY_LIBRARY: Answers = {
  db_fetch_meetings: [],
  db_fetch_upcoming_meetings: [],
  db_fetch_imports: [],
  db_fetch_meeting_speaker_roster: [],
  db_list_tags_for_meetings: {},
  db_list_row_maybes: [],
  calendar_list_connections: [],
  perf_mark: null,
};

export function homePage(answers: Answers = {}, settings: Settings | null = {}) {
  useNavigationStore.setState(initialNavigation());
  useEngineStore.setState(initialEngineState);
  useLibraryFilters.getState().clearAll();
  useSettingsStore.setState({ settings });
  const page = meetingPage({ ...EMPTY_LIBRARY, ...answers });
  page.services.queries = createQueries({
    ...page.bridge.database,
    syncAvailable: page.bridge.sync.available,
    listConnections: page.bridge.calendar.listConnections,
    deviceCapabilities: () => page.channel.invoke('device_capabilities_get'),
  });
  return page;
}

let seq = 0;

/** A finished recording (newest first lists want descending `startedAt`). */
export function recording(fields: Partial<MeetingRow> & Record<string, unknown> = {}): Record<string, unknown> {
  const startedAt = (fields.startedAt as number | undefined) ?? Date.now() / 1000 - 3600;
  return { id: `m${++seq}`, title: 'Weekly sync', state: 'ended', contentKind: 'meeting', source: 'recorded', startedAt, endedAt: startedAt + 1800, ...fields };
}

export function scheduled(fields: Partial<MeetingRow> & Record<string, unknown> = {}): Record<string, unknown> {
  const startedAt = (fields.startedAt as number | undefined) ?? Date.now() / 1000 + 3600;
  return recording({ state: 'scheduled', source: 'manual', startedAt, endedAt: startedAt + 1800, ...fields });
}

/** jsdom measures every element as 0 px: list items measure as their estimates instead. */
export function giveItemHeights(header = 46, row = 62) {
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.querySelector('[data-testid="library-group-header"]') ? header : row;
  });
}
