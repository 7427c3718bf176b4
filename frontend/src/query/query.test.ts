// @vitest-environment node
import { QueryObserver, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Listener } from '../bridge/core';
import { createQueryClient } from './client';
import { invalidationKeys } from './invalidation';
import { queryKeys } from './keys';
import { createListFetchers, type ListSource, type MeetingRow } from './lists';
import { createQueryCacheListeners, createSessionInvalidator } from './listeners';
import { createQueries } from './queries';
import { seedBootPayload } from './seed';

/** One key of each kind, cached with data so that invalidation can be seen. */
const sample: Record<string, QueryKey> = {
  meetings: queryKeys.meetings,
  imports: queryKeys.imports,
  upcoming: queryKeys.upcoming,
  speakers: queryKeys.speakers,
  speakersList: queryKeys.speakersList('an'),
  reviewConfirm: queryKeys.reviewConfirm,
  reviewIdentify: queryKeys.reviewIdentify,
  meetingVoices: queryKeys.meetingVoices('m1'),
  speakerEmails: queryKeys.speakerEmails('s1'),
  speakerGroups: queryKeys.speakerGroups,
  tags: queryKeys.tags,
  meetingTags: queryKeys.meetingTags('m1'),
  tagsUsage: queryKeys.tagsUsage,
  participants: queryKeys.participants('m1'),
  meetingChrome: queryKeys.meetingChrome('m1'),
  seriesHistory: queryKeys.seriesHistory('m1', 'series'),
  linkCandidates: queryKeys.linkCandidates('m1'),
  paletteRecents: queryKeys.paletteRecents,
  paletteSearch: queryKeys.paletteSearch(' budget '),
  transcript: queryKeys.transcript('m1'),
  transcriptCloseness: queryKeys.transcriptCloseness('m1'),
  actionPoints: queryKeys.actionPoints('m1'),
  chapters: queryKeys.chapters('m1'),
  summary: queryKeys.summary('m1'),
  dictations: queryKeys.dictations,
  activity: queryKeys.activity('llm'),
  insightsRange: queryKeys.insightsRange('30d'),
  insightsMeetings: queryKeys.insightsMeetings('30d', { speaker: 's1' }),
  meetingInsights: queryKeys.meetingInsights('m1'),
  hotkeys: queryKeys.hotkeys,
  callApps: queryKeys.callApps,
  rowMaybes: queryKeys.rowMaybes,
  unclaimedLines: queryKeys.unclaimedLines('m1'),
  unclaimedLines2: queryKeys.unclaimedLines('m2'),
  liveAgenda: queryKeys.liveAgenda('m1'),
  deviceCapabilities: queryKeys.deviceCapabilities,
  syncStatus: queryKeys.syncStatus,
  syncAvailable: queryKeys.syncAvailable,
  calendarConnections: queryKeys.calendarConnections,
};

const INSIGHTS = ['insightsRange', 'insightsMeetings', 'meetingInsights'];
const REVIEW = ['reviewConfirm', 'reviewIdentify', 'meetingVoices', 'speakerEmails'];
const UNCLAIMED = ['unclaimedLines', 'unclaimedLines2'];

/** A fake of the listening half of the bridge: the test fires events itself. */
function fakeEvents() {
  const listeners = new Map<string, Listener[]>();
  return {
    listen(event: string, cb: Listener) {
      listeners.set(event, [...(listeners.get(event) ?? []), cb]);
      return () => {
        listeners.set(event, (listeners.get(event) ?? []).filter((l) => l !== cb));
      };
    },
    fire(event: string, payload: unknown) {
      for (const cb of listeners.get(event) ?? []) cb(payload);
    },
  };
}

function invalidatedAfter(domains: string[]): string[] {
  const client = createQueryClient();
  for (const key of Object.values(sample)) client.setQueryData(key, ['data']);
  const events = fakeEvents();
  createQueryCacheListeners(client, events);
  events.fire('db:invalidated', { domains });
  return Object.entries(sample)
    .filter(([, key]) => client.getQueryState(key)?.isInvalidated)
    .map(([name]) => name)
    .sort();
}

describe('db:invalidated', () => {
  it.each([
    [['speakers'], ['speakers', 'speakersList', ...REVIEW, ...INSIGHTS, 'rowMaybes', ...UNCLAIMED, 'paletteSearch']],
    [['upcoming'], ['upcoming', 'linkCandidates', ...INSIGHTS, 'seriesHistory']],
    [['activity'], ['activity', 'deviceCapabilities']],
    [['meetings'], ['meetings', 'seriesHistory', 'paletteRecents', 'paletteSearch', ...INSIGHTS, 'rowMaybes']],
    [['transcript'], ['transcript', 'transcriptCloseness', ...INSIGHTS, ...UNCLAIMED, 'paletteSearch']],
    [['participants'], ['participants', ...INSIGHTS, 'rowMaybes', ...UNCLAIMED]],
    [['meetingChrome'], ['meetingChrome', ...UNCLAIMED]],
    [['actionPoints'], ['actionPoints', 'seriesHistory']],
    [['tags'], ['tags', 'meetingTags', 'tagsUsage']],
    [['imports'], ['imports']],
    [['speakerGroups'], ['speakerGroups']],
    [['chapters'], ['chapters']],
    [['summary'], ['summary']],
    [['dictations'], ['dictations']],
    [['insights'], INSIGHTS],
    [['hotkeys'], ['hotkeys']],
    [['callApps'], ['callApps']],
    [['rowMaybes'], ['rowMaybes']],
    [['unclaimedLines'], UNCLAIMED],
    [['liveAgenda'], ['liveAgenda']],
    [['actionPoints', 'tags'], ['actionPoints', 'seriesHistory', 'tags', 'meetingTags', 'tagsUsage']],
    [[], []],
    [['noSuchDomain'], []],
  ])('%j refetches exactly its queries', (domains, expected) => {
    expect(invalidatedAfter(domains)).toEqual([...expected].sort());
  });

  it('a malformed payload invalidates nothing', () => {
    const client = createQueryClient();
    client.setQueryData(queryKeys.meetings, []);
    const events = fakeEvents();
    createQueryCacheListeners(client, events);
    for (const payload of [null, {}, { domains: 'meetings' }]) events.fire('db:invalidated', payload);
    expect(client.getQueryState(queryKeys.meetings)?.isInvalidated).toBe(false);
  });

  it('names each prefix once per broadcast', () => {
    const keys = invalidationKeys(['speakers', 'transcript', 'speakers']).map((k) => JSON.stringify(k));
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('an observed query is fetched again', async () => {
    const client = createQueryClient();
    const fetchSpeakers = vi.fn(async () => [{ id: 's1' }]);
    const observer = new QueryObserver(client, { queryKey: queryKeys.speakers, queryFn: fetchSpeakers });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(observer.getCurrentResult().status).toBe('success'));
    const events = fakeEvents();
    createQueryCacheListeners(client, events);
    events.fire('db:invalidated', { domains: ['speakers'] });
    await vi.waitFor(() => expect(fetchSpeakers).toHaveBeenCalledTimes(2));
    stop();
  });
});

describe('events that patch the lists', () => {
  const row = (id: string, speakers: MeetingRow['speakers'], title = 'T'): MeetingRow => ({
    id,
    title,
    speakers,
    tags: [],
  });

  function clientWith(lists: Partial<Record<'meetings' | 'upcoming' | 'imports' | 'speakers', unknown>>) {
    const client = createQueryClient();
    for (const [name, data] of Object.entries(lists)) client.setQueryData([name], data);
    const events = fakeEvents();
    createQueryCacheListeners(client, events);
    return { client, events };
  }

  it('renaming a speaker updates the lists without a fetch; the same label changes nothing', () => {
    const meetings = [row('m1', [{ id: 's1', label: 'Ann', color: 'c1' }]), row('m2', [])];
    const { client, events } = clientWith({ meetings });
    events.fire('speaker:renamed', { speakerId: 's1', label: 'Anna' });
    const renamed = client.getQueryData<MeetingRow[]>(queryKeys.meetings)!;
    expect(renamed[0]!.speakers[0]!.label).toBe('Anna');
    expect(renamed[1]).toBe(meetings[1]);
    events.fire('speaker:renamed', { speakerId: 's1', label: 'Anna' });
    expect(client.getQueryData(queryKeys.meetings)).toBe(renamed);
    expect(client.getQueryState(queryKeys.meetings)?.isInvalidated).toBe(false);
  });

  it('an assigned speaker is appended once, to the meeting list only', () => {
    const upcoming = [row('m1', [])];
    const { client, events } = clientWith({ meetings: [row('m1', [])], upcoming });
    const assigned = { meetingId: 'm1', speakerId: 's9', speakerLabel: 'Bo', speakerColor: 'c9' };
    events.fire('speaker:assigned', assigned);
    events.fire('speaker:assigned', assigned);
    expect(client.getQueryData<MeetingRow[]>(queryKeys.meetings)![0]!.speakers).toEqual([
      { id: 's9', label: 'Bo', color: 'c9' },
    ]);
    expect(client.getQueryData(queryKeys.upcoming)).toBe(upcoming);
  });

  it('a colour change reaches the lists and the speaker list and refreshes derived views', () => {
    const { client, events } = clientWith({
      meetings: [row('m1', [{ id: 's1', label: 'A', color: 'old' }])],
      upcoming: [row('u1', [{ id: 's1', label: 'A', color: 'old' }])],
      speakers: [{ id: 's1', color: 'old' }],
    });
    client.setQueryData(queryKeys.insightsRange('7d'), {});
    events.fire('speaker:color_updated', { speakerId: 's1', color: 'new' });
    expect(client.getQueryData<MeetingRow[]>(queryKeys.meetings)![0]!.speakers[0]!.color).toBe('new');
    expect(client.getQueryData<MeetingRow[]>(queryKeys.upcoming)![0]!.speakers[0]!.color).toBe('new');
    expect(client.getQueryData(queryKeys.speakers)).toEqual([{ id: 's1', color: 'new' }]);
    expect(client.getQueryState(queryKeys.insightsRange('7d'))?.isInvalidated).toBe(true);
  });

  it('a title change reaches meetings, imports and upcoming; lists not cached stay absent', () => {
    const { client, events } = clientWith({ meetings: [row('m1', [])], imports: [row('m1', [])] });
    events.fire('meeting:title_updated', { meetingId: 'm1', title: 'Budget' });
    expect(client.getQueryData<MeetingRow[]>(queryKeys.meetings)![0]!.title).toBe('Budget');
    expect(client.getQueryData<MeetingRow[]>(queryKeys.imports)![0]!.title).toBe('Budget');
    expect(client.getQueryData(queryKeys.upcoming)).toBeUndefined();
  });

  it('sync status replaces its value; calendar status refreshes the connection count', () => {
    const { client, events } = clientWith({});
    client.setQueryData(queryKeys.calendarConnections, 1);
    events.fire('sync:status', { state: 'on' });
    events.fire('calendar:status', {});
    expect(client.getQueryData(queryKeys.syncStatus)).toEqual({ state: 'on' });
    expect(client.getQueryState(queryKeys.calendarConnections)?.isInvalidated).toBe(true);
  });
});

describe('the library lists', () => {
  function source(overrides: Partial<ListSource> = {}): ListSource {
    return {
      fetchMeetings: vi.fn(async () => [{ id: 'm1' }, { id: 'm2' }]),
      fetchImports: vi.fn(async () => [{ id: 'i1' }]),
      fetchUpcomingMeetings: vi.fn(async () => []),
      fetchMeetingSpeakerRoster: vi.fn(async () => [
        { meetingId: 'm1', speakerId: 's1', speakerLabel: 'A', speakerColor: 'c1' },
        { meetingId: 'm1', speakerId: 's2', speakerLabel: 'B', speakerColor: 'c2' },
      ]),
      listTagsForMeetings: vi.fn(async () => ({ m2: [{ id: 't1', name: 'x' }] })),
      ...overrides,
    };
  }

  it('merges speakers in roster order and tags, empty where absent', async () => {
    const lists = createListFetchers(source());
    expect(await lists.meetings()).toEqual([
      { id: 'm1', speakers: [{ id: 's1', label: 'A', color: 'c1' }, { id: 's2', label: 'B', color: 'c2' }], tags: [] },
      { id: 'm2', speakers: [], tags: [{ id: 't1', name: 'x' }] },
    ]);
  });

  it('an empty list asks for neither roster nor tags', async () => {
    const s = source();
    expect(await createListFetchers(s).upcoming()).toEqual([]);
    expect(s.fetchMeetingSpeakerRoster).not.toHaveBeenCalled();
    expect(s.listTagsForMeetings).not.toHaveBeenCalled();
  });

  it('lists fetched together share one roster request; a later fetch asks again', async () => {
    const s = source();
    const lists = createListFetchers(s);
    await Promise.all([lists.meetings(), lists.imports()]);
    expect(s.fetchMeetingSpeakerRoster).toHaveBeenCalledTimes(1);
    await lists.meetings();
    expect(s.fetchMeetingSpeakerRoster).toHaveBeenCalledTimes(2);
  });
});

describe('boot payload seeding', () => {
  const payload = {
    meetings: [{ id: 'm1', title: 'Seeded' }],
    imports: [],
    upcoming: [{ id: 'u1' }],
    roster: [{ meetingId: 'm1', speakerId: 's1', speakerLabel: 'A', speakerColor: 'c' }],
    tagsByMeetingId: { u1: [{ id: 't', name: 'n' }] },
    calendarConnections: 2,
  };

  it('the seeded meeting list shows at once and a fresh fetch replaces it on first use', async () => {
    const client = createQueryClient();
    await seedBootPayload(client, async () => payload);
    expect(client.getQueryData(queryKeys.meetings)).toEqual([
      { id: 'm1', title: 'Seeded', speakers: [{ id: 's1', label: 'A', color: 'c' }], tags: [] },
    ]);
    expect(client.getQueryData(queryKeys.upcoming)).toEqual([
      { id: 'u1', speakers: [], tags: [{ id: 't', name: 'n' }] },
    ]);
    expect(client.getQueryData(queryKeys.calendarConnections)).toBe(2);

    const db = {
      fetchMeetings: vi.fn(async () => [{ id: 'm1', title: 'Fresh' }]),
      fetchImports: vi.fn(async () => []),
      fetchUpcomingMeetings: vi.fn(async () => []),
      fetchMeetingSpeakerRoster: vi.fn(async () => []),
      listTagsForMeetings: vi.fn(async () => ({})),
      listDictations: vi.fn(async () => []),
      listTags: vi.fn(async () => []),
      syncAvailable: vi.fn(async () => true),
      listConnections: vi.fn(async () => []),
      deviceCapabilities: vi.fn(async () => ({})),
    };
    const observer = new QueryObserver(client, createQueries(db).meetings);
    expect(observer.getCurrentResult().data).toEqual([expect.objectContaining({ title: 'Seeded' })]);
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() =>
      expect(client.getQueryData(queryKeys.meetings)).toEqual([{ id: 'm1', title: 'Fresh', speakers: [], tags: [] }]),
    );
    stop();
  });

  it.each([
    ['a failed call', () => Promise.reject(new Error('not available'))],
    ['an empty answer', async () => null],
  ])('%s seeds nothing', async (_name, fetchPayload) => {
    const client = createQueryClient();
    expect(await seedBootPayload(client, fetchPayload)).toBeNull();
    expect(client.getQueryData(queryKeys.meetings)).toBeUndefined();
  });
});

describe('cache rules', () => {
  afterEach(() => vi.resetModules());

  it('the listeners start once per page', async () => {
    const { initQueryCacheListeners } = await import('./listeners');
    const client = createQueryClient();
    initQueryCacheListeners(client, fakeEvents());
    expect(() => initQueryCacheListeners(client, fakeEvents())).toThrow(
      'initQueryCacheListeners() was called twice — single-call.',
    );
  });

  it('a failed fetch is not retried', async () => {
    const client: QueryClient = createQueryClient();
    const fail = vi.fn(async () => {
      throw new Error('down');
    });
    await client.prefetchQuery({ queryKey: queryKeys.hotkeys, queryFn: fail });
    expect(fail).toHaveBeenCalledTimes(1);
    expect(client.getQueryState(queryKeys.hotkeys)?.status).toBe('error');
  });

  it('a failed sync question counts as not available', async () => {
    const client = createQueryClient();
    const queries = createQueries({ syncAvailable: () => Promise.reject('x') } as never);
    expect(await client.fetchQuery(queries.syncAvailable)).toBe(false);
  });

  it('a new active meeting refreshes the meeting list once', () => {
    const client = createQueryClient();
    const seen = vi.spyOn(client, 'invalidateQueries');
    const sessionChanged = createSessionInvalidator(client);
    for (const id of [null, 'm1', 'm1', '', 'm2']) sessionChanged(id);
    expect(seen.mock.calls.filter(([f]) => JSON.stringify(f?.queryKey) === '["meetings"]')).toHaveLength(2);
  });
});
