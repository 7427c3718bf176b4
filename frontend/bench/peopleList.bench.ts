// The people list's work per change over 2,000 speakers in 20 groups: the
// filter and sort of each sort order, a group filter, the silent people shown,
// and a search result, with the silent count the footer needs.
import { bench, describe } from 'vitest';
import { silentCount, visiblePeople, type ListState, type SortKey } from '../src/views/speakers/peopleList';
import type { SpeakerEntry } from '../src/views/speakers/types';

const SPEAKERS = 2000;
const NOW = Date.now() / 1000;
const groups = Array.from({ length: 20 }, (_, i) => ({ id: `g${i}`, name: `Group ${i}`, hue: i * 18 }));

const entries: SpeakerEntry[] = Array.from({ length: SPEAKERS }, (_, i) => ({
  id: `s${i}`,
  label: i % 17 === 0 ? null : `${['Ada', 'Émile', 'bo', 'Zoë', 'Chen'][i % 5]} ${i}`,
  color: (i % 24) + 1,
  isUser: i === 1234,
  meetingCount: (i * 7) % 40,
  totalSpeakingDurationMs: i % 9 === 0 ? 0 : ((i * 7919) % 3_600_000),
  lastSeen: i % 11 === 0 ? null : NOW - ((i * 104729) % 8_000_000),
  voiceRefCount: i % 4,
  unreviewedRefCount: i % 3 === 0 ? 1 : 0,
  ambiguousRefCount: 0,
  groups: [groups[i % 20]!, groups[(i * 3) % 20]!],
}));

const state = (patch: Partial<ListState>): ListState => ({ sort: 'active', groupId: null, showSilent: false, searching: false, ...patch });

describe('people list over 2,000 speakers, per change', () => {
  for (const sort of ['active', 'name', 'recent', 'speaking'] as SortKey[])
    bench(`sort ${sort}`, () => {
      visiblePeople(entries, state({ sort }));
      silentCount(entries, null);
    });
  bench('group filter, alphabetical', () => {
    visiblePeople(entries, state({ sort: 'name', groupId: 'g7' }));
    silentCount(entries, 'g7');
  });
  bench('silent shown, alphabetical', () => {
    visiblePeople(entries, state({ sort: 'name', showSilent: true }));
  });
  bench('a search result, alphabetical', () => {
    visiblePeople(entries, state({ sort: 'name', searching: true }));
  });
});
