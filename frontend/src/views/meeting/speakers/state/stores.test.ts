// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from '../../../../stores/testing/fakeBackend';
import { fetchMeetingSuggestions } from './useSuggestionsOnOpen';
import { useCandidatesStore } from './candidatesStore';
import { useLockProposalsStore } from './lockProposalsStore';
import { meetingPage } from '../../testing/meetingPage';

afterEach(() => vi.restoreAllMocks());

async function fresh() {
  vi.resetModules();
  const user = await import('./userSpeakerStore');
  const candidates = await import('./candidatesStore');
  const locks = await import('./lockProposalsStore');
  const engine = await import('../../../../stores/engineStore');
  return { user, candidates, locks, engine };
}

const candidate = (over: Record<string, unknown> = {}) => ({
  meetingId: 'm1',
  speakerId: 's1',
  speakerLabel: 'Ada',
  speakerColor: 3,
  kind: 'maybe',
  sourceSegmentIds: ['g1'],
  lastUtteranceText: 'hi',
  lastHeardAtMs: 5,
  bestDistance: 0.2,
  ...over,
});

describe('store bootstraps', () => {
  it.each([
    ['initUserSpeakerStore', 'user', "initUserSpeakerStore() was called twice — the bootstrap is single-call. If this fires from HMR or a test, reset the module between calls."],
    ['initCandidatesStore', 'candidates', 'initCandidatesStore() was called twice — the bootstrap is single-call.'],
    ['initLockProposalsStore', 'locks', 'initLockProposalsStore() was called twice — the bootstrap is single-call.'],
  ] as const)('%s refuses a second start', async (name, mod, text) => {
    const modules = await fresh();
    const init = (modules[mod] as unknown as Record<string, (b: unknown) => unknown>)[name]!;
    init(fakeBackend());
    expect(() => init(fakeBackend())).toThrow(text);
  });
});

describe('user speaker store', () => {
  it('loads, follows renames of the user only, and patches the colour in place', async () => {
    const { user } = await fresh();
    const b = fakeBackend({ db_get_user_speaker: { id: 'me', label: 'Me', color: 2 } });
    user.initUserSpeakerStore(b);
    await settle();
    expect(user.useUserSpeakerStore.getState()).toEqual({ userSpeaker: { id: 'me', label: 'Me', color: 2 }, loaded: true });
    b.answers.db_get_user_speaker = { id: 'me', label: 'Myself', color: 2 };
    b.emit('speaker:renamed', { speakerId: 'other', label: 'X' });
    await settle();
    expect(b.calls.filter((c) => c.command === 'db_get_user_speaker')).toHaveLength(1);
    b.emit('speaker:renamed', { speakerId: 'me', label: 'Myself' });
    await settle();
    expect(user.useUserSpeakerStore.getState().userSpeaker?.label).toBe('Myself');
    b.emit('speaker:color_updated', { speakerId: 'me', color: 9 });
    expect(user.useUserSpeakerStore.getState().userSpeaker?.color).toBe(9);
  });

  it('a failed load logs and still counts as loaded', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { user } = await fresh();
    user.initUserSpeakerStore(fakeBackend({ db_get_user_speaker: new Error('down') }));
    await settle();
    expect(user.useUserSpeakerStore.getState()).toEqual({ userSpeaker: null, loaded: true });
    expect(error).toHaveBeenCalledWith('[userSpeakerStore] refresh failed:', expect.any(Error));
  });
});

describe('candidates store', () => {
  it('replaces a suggestion for the same speaker in place and removes on dismiss or accept', async () => {
    const { candidates } = await fresh();
    const b = fakeBackend();
    candidates.initCandidatesStore(b);
    await settle();
    const list = () => candidates.useCandidatesStore.getState().byMeeting.m1 ?? [];
    b.emit('speaker:candidate_suggested', candidate());
    b.emit('speaker:candidate_suggested', candidate({ speakerId: 's2' }));
    b.emit('speaker:candidate_suggested', candidate({ kind: 'inferred', lastUtteranceText: 'again' }));
    b.emit('speaker:candidate_suggested', candidate({ meetingId: 'm2' }));
    expect(list().map((c) => [c.speakerId, c.kind, c.lastUtteranceText])).toEqual([
      ['s1', 'inferred', 'again'],
      ['s2', 'maybe', 'hi'],
    ]);
    b.emit('speaker:candidate_dismissed', { meetingId: 'm1', speakerId: 's1' });
    b.emit('speaker:candidate_accepted', { meetingId: 'm1', speakerId: 's2' });
    expect(list()).toEqual([]);
    expect(candidates.useCandidatesStore.getState().byMeeting.m2).toHaveLength(1);
  });

  it('a new recording empties every meeting’s suggestions', async () => {
    const { candidates, engine } = await fresh();
    const b = fakeBackend();
    candidates.initCandidatesStore(b);
    await settle();
    b.emit('speaker:candidate_suggested', candidate());
    b.emit('speaker:candidate_suggested', candidate({ meetingId: 'm2' }));
    engine.useEngineStore.setState({ activeMeetingId: 'm3' });
    expect(candidates.useCandidatesStore.getState().byMeeting).toEqual({});
  });
});

describe('lock proposals store', () => {
  it('stores, clears on dismissal, and clears the meeting the recording left', async () => {
    const { locks, engine } = await fresh();
    const b = fakeBackend();
    locks.initLockProposalsStore(b);
    await settle();
    const proposal = { meetingId: 'm1', kind: 'soloMic', locks: [{ channel: 'mic', speakerId: 'me', label: 'Me' }] };
    b.emit('meeting:lock_proposal_suggested', proposal);
    b.emit('meeting:lock_proposal_suggested', { ...proposal, meetingId: 'm2', kind: 'bogus' });
    expect(locks.useLockProposalsStore.getState().byMeeting).toEqual({ m1: proposal });
    b.emit('meeting:lock_proposal_dismissed', { meetingId: 'm1' });
    expect(locks.useLockProposalsStore.getState().byMeeting).toEqual({});
    engine.useEngineStore.setState({ activeMeetingId: 'm1' });
    b.emit('meeting:lock_proposal_suggested', proposal);
    engine.useEngineStore.setState({ activeMeetingId: null });
    expect(locks.useLockProposalsStore.getState().byMeeting).toEqual({});
  });
});

describe('open-time fetch', () => {
  it('fills both stores, and drops answers that come after the view moved on', async () => {
    const r = meetingPage({ db_list_candidate_suggestions: [candidate()], db_get_lock_proposal: { meetingId: 'm1', kind: 'oneOnOne', locks: [] } });
    await fetchMeetingSuggestions(r.bridge, 'm1', () => true);
    expect(useCandidatesStore.getState().byMeeting.m1).toHaveLength(1);
    expect(useLockProposalsStore.getState().byMeeting.m1?.kind).toBe('oneOnOne');
    r.answers.db_list_candidate_suggestions = [];
    r.answers.db_get_lock_proposal = null;
    await fetchMeetingSuggestions(r.bridge, 'm1', () => false);
    expect(useCandidatesStore.getState().byMeeting.m1).toHaveLength(1);
    await fetchMeetingSuggestions(r.bridge, 'm1', () => true);
    expect(useCandidatesStore.getState().byMeeting.m1).toEqual([]);
    expect(useLockProposalsStore.getState().byMeeting.m1).toBeUndefined();
  });

  it('failures are warnings only', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = meetingPage({ db_list_candidate_suggestions: new Error('x'), db_get_lock_proposal: new Error('y') });
    await fetchMeetingSuggestions(r.bridge, 'm9', () => true);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['Failed to fetch candidate suggestions', 'Failed to fetch lock proposal']);
  });
});
