import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { useToastStore } from '../../../../stores/toastStore';
import { queryKeys } from '../../../../query/keys';
import { useUserSpeakerStore } from '../state/userSpeakerStore';
import { useCandidatesStore } from '../state/candidatesStore';
import { useLockProposalsStore } from '../state/lockProposalsStore';
import { detailOf } from '../../testing/fixtures';
import { meetingPage, settle, refusal } from '../../testing/meetingPage';
import { SpeakersPanel } from '../SpeakersPanel';
import { PresenceRail } from '../PresenceRail';
import { contributionText, lastSpokeText } from '../wording';
import { addPersonList } from './addPersonList';
import { moveSwatch } from './ColorPicker';
import { lockTooltip } from './ChannelSection';
import { channelLabel } from '../channels';
import { channelOf, lockWarning, orderChannel, statsLine, statsOf, voiceMarkOf } from './roster';
import { createTalkTally, tallyOf, type SpokenLine } from './talkTally';
import { useMeetingSpeakerActions } from './useMeetingSpeakerActions';
import type { RosterSpeaker, TranscriptLine } from '../../types';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: false });
  useCandidatesStore.setState({ byMeeting: {} });
  useLockProposalsStore.setState({ byMeeting: {} });
  useToastStore.setState({ toasts: [] });
});

const line = (speakerId: string | null, source: string, startTime: number, endTime: number) => ({ speakerId, source, startTime, endTime });

describe('roster arithmetic', () => {
  const lines = [line('ada', 'mic', 0, 10), line('ada', 'system', 10, 20), line('bob', 'system', 20, 50), line(null, 'mic', 50, 60)];
  const opts = { participants: new Map(), userId: 'me', fromFile: false };
  it.each([
    ['ada', {}, 'system'],
    ['me', {}, 'mic'],
    ['bob', {}, 'system'],
    ['bob', { participants: new Map([['bob', 'mic' as const]]) }, 'mic'],
    ['bob', { fromFile: true, participants: new Map([['bob', 'mic' as const]]) }, 'system'],
  ])('%s %o is on %s', (id, over, channel) => {
    expect(channelOf({ id, label: null }, tallyOf(lines), { ...opts, ...over })).toBe(channel);
  });

  // Stored and live lines name their source "microphone".
  it.each([
    ['mostly on the microphone', 'mic', [line('ada', 'microphone', 0, 30), line('ada', 'system', 30, 40)]],
    ['mostly on the system audio', 'system', [line('ada', 'microphone', 0, 10), line('ada', 'system', 10, 40)]],
  ])('a person speaking %s is on %s', (_name, channel, spoken) => {
    expect(channelOf({ id: 'ada', label: null }, tallyOf(spoken), opts)).toBe(channel);
  });

  it.each([
    ['microphone', 'Microphone'],
    ['mic', 'Microphone'],
    ['system', 'System audio'],
  ])('a %s line is labelled %s', (source, label) => {
    expect(channelLabel(source)).toBe(label);
  });

  it('adds up spoken time against every line, and how long ago', () => {
    expect(statsOf('bob', tallyOf(lines), 1_000_000, 1_000_000 + 80_000, 'me')).toEqual({
      contributionMs: 30_000,
      contributionPercent: 50,
      lastSpokeMsAgo: 30_000,
      isUser: false,
    });
    expect(statsOf('bob', tallyOf([]), null, 0, null)).toMatchObject({ contributionPercent: 0, lastSpokeMsAgo: null });
  });

  it('a tally kept through a run of changes answers what a walk over every line gives', () => {
    // The walks over every line the tally replaces.
    const walkStats = (id: string, all: readonly SpokenLine[]) => {
      let total = 0;
      let own = 0;
      let latestEnd: number | null = null;
      for (const l of all) {
        const ms = (l.endTime - l.startTime) * 1000;
        if (ms > 0) total += ms;
        if (l.speakerId !== id) continue;
        if (ms > 0) own += ms;
        latestEnd = latestEnd === null ? l.endTime : Math.max(latestEnd, l.endTime);
      }
      return { total, own, latestEnd };
    };
    const walkChannel = (id: string, all: readonly SpokenLine[]) => {
      let mic = 0;
      let system = 0;
      for (const l of all) {
        if (l.speakerId !== id) continue;
        const length = Math.max(0, l.endTime - l.startTime);
        if (l.source === 'mic' || l.source === 'microphone') mic += length;
        else if (l.source === 'system') system += length;
      }
      return { mic, system };
    };
    const steps: [string, (l: SpokenLine[]) => SpokenLine[]][] = [
      ['a line arrives', (l) => [...l, line('ada', 'microphone', 60, 61.3)]],
      ['two lines arrive', (l) => [...l, line('bob', 'system', 61.3, 62.1), line('cy', 'mic', 62.1, 62.1)]],
      ['a line of no length', (l) => [...l, line('cy', 'system', 63, 62)]],
      ['a line without an end', (l) => [...l, line('bob', 'system', 64, Number.NaN)]],
      ['a line in the middle is reassigned', (l) => l.map((x, i) => (i === 2 ? { ...x, speakerId: 'cy' } : x))],
      ['the last line is dropped', (l) => l.slice(0, -1)],
      ['a line arrives after that', (l) => [...l, line(null, 'microphone', 70, 75.7)]],
      ['the list is copied', (l) => l.slice()],
    ];
    const tally = createTalkTally();
    let spoken: SpokenLine[] = lines;
    for (const [name, step] of steps) {
      spoken = step(spoken);
      const talk = tally(spoken);
      for (const id of ['ada', 'bob', 'cy', 'nobody']) {
        const walked = walkStats(id, spoken);
        expect(talk.totalMs, name).toBe(walked.total);
        expect(talk.bySpeaker.get(id)?.ownMs ?? 0, `${name}: ${id}`).toBe(walked.own);
        expect(talk.bySpeaker.get(id)?.latestEnd ?? null, `${name}: ${id}`).toBe(walked.latestEnd);
        const { mic, system } = talk.bySpeaker.get(id) ?? { mic: 0, system: 0 };
        expect({ mic, system }, `${name}: ${id}`).toEqual(walkChannel(id, spoken));
      }
    }
  });

  it.each([
    [59_400, '59s'],
    [60_000, '1m'],
    [200_000, '3m 20s'],
    [3_900_000, '1h 5m'],
  ])('contribution of %i ms reads %s', (ms, text) => expect(contributionText(ms)).toBe(text));

  it.each([
    [19_999, 'just now'],
    [59_999, 'recently'],
    [61_000, '1m ago'],
    [7_300_000, '2h ago'],
    [90_000_000, 'long ago'],
  ])('last spoke %i ms ago reads %s', (ms, text) => expect(lastSpokeText(ms)).toBe(text));

  it.each([
    [{ contributionMs: 0 }, 'ended', 'Not heard'],
    [{ contributionMs: 0 }, 'scheduled', 'Invited'],
    [{ contributionMs: 0 }, 'live', 'Not heard yet'],
    [{ contributionMs: 90_000, contributionPercent: 33.4, lastSpokeMsAgo: 5_000 }, 'live', 'Spoke just now · 1m 30s · 33%'],
    [{ contributionMs: 90_000, contributionPercent: 33.6, lastSpokeMsAgo: 5_000 }, 'ended', '1m 30s · 34%'],
  ] as const)('%o in phase %s', (s, phase, text) => {
    expect(statsLine({ contributionPercent: 0, lastSpokeMsAgo: null, isUser: false, ...s }, phase)).toBe(text);
  });

  it('shows 8 of ten silent invitees and never hides one who spoke', () => {
    const people = [...Array.from({ length: 10 }, (_, i) => ({ id: `p${i}`, label: `Person ${String.fromCharCode(74 - i)}` })), { id: 'z', label: 'Zed' }, { id: 'me', label: 'Me' }];
    const { visible, overflow } = orderChannel(people, (id) => id === 'z', 'me');
    expect(visible.map((p) => p.id).slice(0, 3)).toEqual(['me', 'z', 'p9']);
    expect(visible).toHaveLength(8);
    expect(overflow).toHaveLength(4);
    expect(orderChannel(people.slice(0, 10), () => false, null).overflow.map((p) => p.label)).toEqual(['Person I', 'Person J']);
  });

  it.each([
    ['learned this meeting', 'a', false, 'learned'],
    ['has a print', 'b', true, null],
    ['named by a question', 'c', true, 'ask'],
    ['locked channel needs one', 'd', true, 'warn'],
    ['anyone else', 'd', false, 'muted'],
    ['the user', 'me', false, null],
  ])('voice mark: %s', (_n, id, locked, mark) => {
    const facts = { withPrint: new Set(['a', 'b']), learned: new Set(['a']), asked: new Set(['c']), userId: 'me' };
    expect(voiceMarkOf(id, facts, locked)).toBe(mark);
    expect(voiceMarkOf(id, { ...facts, withPrint: null }, locked)).toBeNull();
  });

  it('warns of a locked channel whose people lack prints, worded by the question', () => {
    const two = [{ id: 'a', label: 'A' }, { id: 'b', label: 'B' }];
    expect(lockWarning(two, false, new Set(['a']), false)).toBeNull();
    expect(lockWarning(two.slice(0, 1), true, new Set(), false)).toBeNull();
    expect(lockWarning(two, true, new Set(['a']), false)).toMatch(/^Not everyone .* Reassign a few of their longer lines to fix it\.$/);
    expect(lockWarning(two, true, new Set(['a']), true)).toBe(
      'Not everyone on this locked channel has a voice print yet. Answer the question below to sort their lines.',
    );
    expect(lockWarning(two, true, new Set(), false)).toMatch(/^No one on this locked channel/);
  });

  it.each([
    [true, true, false, 'Locked to match your other computer. Click to unlock.'],
    [true, false, false, 'Unlock channel'],
    [false, false, true, 'Add someone first'],
    [false, false, false, 'Lock channel'],
  ])('lock tooltip locked=%s hint=%s empty=%s', (locked, hint, empty, text) => expect(lockTooltip(locked, hint, empty)).toBe(text));
});

describe('colour picker keys', () => {
  it.each([
    [24, 'ArrowRight', 1],
    [1, 'ArrowLeft', 24],
    [3, 'ArrowUp', 19],
    [20, 'ArrowDown', 4],
    [5, 'a', null],
  ])('from %i, %s goes to %s', (at, key, to) => expect(moveSwatch(at, key)).toBe(to));
});

describe('add-person list', () => {
  const all = [
    { id: 'a', label: 'Ann', color: 1 },
    { id: 'b', label: 'Ben', color: 2 },
    { id: 'c', label: 'Cat', color: 3 },
    { id: 'd', label: 'Dan', color: 4 },
  ];
  const base = { all, rosterIds: new Set(['a']), suggested: new Map([['d', 0.3]]), closeness: new Map([['c', 0.5]]), query: '' };
  it('puts suggested people first, then the rest by voice closeness', () => {
    const list = addPersonList(base);
    expect(list.entries.map((e) => e.key)).toEqual(['d', 'c', 'b']);
    expect(list.grouped).toBe(true);
    expect(list.entries[0]).toMatchObject({ suggested: true, confidence: expect.closeTo(0.25, 5) });
  });
  it.each([
    ['ANN', [], 0],
    ['an', ['d', 'create'], 1],
    ['zed', ['create'], 0],
  ])('query %s offers %o', (query, keys, count) => {
    const list = addPersonList({ ...base, query });
    expect(list.entries.map((e) => e.key)).toEqual(keys);
    expect(list.matchCount).toBe(count);
    expect(list.grouped).toBe(false);
  });
});

describe('meeting speaker actions', () => {
  function hook(answers: Record<string, unknown>, roster: RosterSpeaker[] = []) {
    const r = meetingPage(answers);
    const detail = detailOf({ speakers: roster });
    r.client.setQueryData(queryKeys.participants('m1'), [{ speakerId: 'old', channel: 'mic' }]);
    const { result } = renderHook(
      () => useMeetingSpeakerActions({ meetingId: 'm1', allSpeakers: [{ id: 'k', label: 'Kim', color: 5 }], roster: detail.speakers, setRoster: detail.setSpeakers }),
      { wrapper: ({ children }) => r.wrap(children) },
    );
    return { r, detail, actions: result.current };
  }
  const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.message]);

  it('adds someone known to a channel at once and keeps them when the back end agrees', async () => {
    const { r, detail, actions } = hook({ db_set_meeting_participant_channel: null });
    actions.addExisting('k', 'system');
    expect(detail.speakers.map((s) => s.id)).toEqual(['k']);
    expect(r.client.getQueryData(queryKeys.participants('m1'))).toEqual([{ speakerId: 'old', channel: 'mic' }, { speakerId: 'k', channel: 'system' }]);
    await settle();
    expect(r.callsOf('db_set_meeting_participant_channel')).toEqual([{ meetingId: 'm1', speakerId: 'k', channel: 'system' }]);
    expect(detail.speakers).toHaveLength(1);
  });

  it('a new name whose binding fails deletes the new speaker again', async () => {
    const { r, detail, actions } = hook({ db_create_speaker: { id: 'n1', label: 'Nia', color: 7 }, db_set_meeting_participant_channel: refusal('no') });
    actions.addNew('Nia', 'mic');
    await settle();
    expect(detail.speakers).toEqual([]);
    expect(r.callsOf('db_delete_speaker')).toEqual([{ speakerId: 'n1', reassignTo: null }]);
    expect(r.client.getQueryData(queryKeys.participants('m1'))).toEqual([{ speakerId: 'old', channel: 'mic' }]);
    expect(toasts()).toEqual([["Couldn't add speaker to meeting", undefined]]);
  });

  it('a failed create logs and shows its cause', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { actions } = hook({ db_create_speaker: refusal('disk full') });
    actions.addNew('Nia', 'mic');
    await settle();
    expect(error).toHaveBeenCalledWith('[useMeetingSpeakerActions] createSpeaker failed:', 'disk full');
    expect(toasts()).toEqual([["Couldn't create speaker", 'disk full']]);
  });

  it('removing takes the person off at once and puts the roster back on failure', async () => {
    const roster = [{ id: 'a', label: 'A', color: 1 }, { id: 'b', label: 'B', color: 2 }];
    const { detail, actions } = hook({ db_bulk_unassign_speaker_segments: refusal('x') }, roster);
    actions.remove('a');
    expect(detail.speakers.map((s) => s.id)).toEqual(['b']);
    await settle();
    expect(detail.speakers).toEqual(roster);
    expect(toasts()).toEqual([["Couldn't remove speaker from call", undefined]]);
  });
});

describe('SpeakersPanel', () => {
  const seg = (id: string, speakerId: string | null, source: string, s: number, e: number) =>
    ({ id, speakerId, source, startTime: s, endTime: e, text: '', speakerColor: null, assignmentKind: null, confidence: null, runnerUp: null, wordTimings: null }) as TranscriptLine;
  const roster = [
    { id: 'me', label: 'Me', color: 1 },
    { id: 'bob', label: 'Bob', color: 2 },
    { id: 'cy', label: 'Cy', color: 3 },
  ];
  function panel(over: { phase?: string; question?: unknown[]; micLocked?: boolean; systemLocked?: boolean } = {}) {
    useUserSpeakerStore.setState({ userSpeaker: { id: 'me', label: 'Me', color: 1 }, loaded: true });
    const r = meetingPage({ db_find_speakers: roster, db_unclaimed_lines: over.question ?? [], db_list_meeting_participant_channels: [] });
    const detail = detailOf({
      speakers: roster,
      voiceRefSpeakerIds: ['me'],
      meeting: { id: 'm1', title: 'x', state: 'ended', startedAt: 1000, endedAt: 2000, micLocked: over.micLocked, systemLocked: over.systemLocked },
    });
    const lines = [seg('1', 'me', 'mic', 0, 10), seg('2', 'bob', 'system', 10, 20)];
    const props = { onSelectSpeaker: vi.fn(), onToggleLocked: vi.fn(), onToggleCollapsed: vi.fn() };
    render(r.wrap(<SpeakersPanel committedSegments={lines} isLive={over.phase === 'live'} phase={over.phase ?? 'ended'} {...props} />, detail));
    return { r, detail, props };
  }

  it('groups people by channel with their statistics and marks', async () => {
    panel();
    await act(settle);
    const mic = within(screen.getByRole('region', { name: 'Microphone' }));
    const system = within(screen.getByRole('region', { name: 'System audio' }));
    expect(mic.getByText('Me')).toBeTruthy();
    expect(mic.getByText('· you')).toBeTruthy();
    expect(mic.getByText('10s · 50%')).toBeTruthy();
    expect(system.getByLabelText('2 on this channel')).toBeTruthy();
    expect(system.getByText('Not heard')).toBeTruthy();
    expect(system.getAllByLabelText('No voice print yet')).toHaveLength(2);
    fireEvent.click(system.getByLabelText('Lock System audio'));
  });

  it('a locked channel with an unclaimed-lines question words its warning for it', async () => {
    panel({
      systemLocked: true,
      question: [
        { channel: 'system', speakerId: 'cy', segmentIds: ['x'] },
        { channel: 'system', speakerId: 'bob', segmentIds: ['y', 'z'] },
      ],
    });
    await act(settle);
    const system = within(screen.getByRole('region', { name: 'System audio' }));
    expect(await system.findByText("1 line doesn't match anyone else here. Are they Cy's?")).toBeTruthy();
    expect(system.queryByText(/Are they Bob's\?/)).toBeNull();
    expect(system.getByLabelText('Some participants have no voice print')).toBeTruthy();
  });

  it('asks before removing the user who spoke in an ended meeting; live, the entry is disabled', async () => {
    const { r } = panel();
    await act(settle);
    const mic = within(screen.getByRole('region', { name: 'Microphone' }));
    fireEvent.click(mic.getByLabelText('More actions'));
    fireEvent.click(screen.getByText('Remove from call'));
    expect(screen.getByRole('alertdialog', { name: 'Remove yourself from this meeting?' })).toBeTruthy();
    fireEvent.click(screen.getByText('Remove'));
    await act(settle);
    expect(r.callsOf('db_bulk_unassign_speaker_segments')).toEqual([{ meetingId: 'm1', speakerId: 'me' }]);
    cleanup();
    panel({ phase: 'live' });
    await act(settle);
    fireEvent.click(within(screen.getByRole('region', { name: 'Microphone' })).getByLabelText('More actions'));
    expect((screen.getByText('Remove from call').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('PresenceRail', () => {
  it('shows up to 8 faces, a review button while questions wait, and the tags entry', () => {
    const r = meetingPage();
    const speakers = Array.from({ length: 10 }, (_, i) => ({ id: `p${i}`, label: `P${i}`, color: 1 }));
    useCandidatesStore.getState().upsert({ meetingId: 'm1', speakerId: 'p1', speakerLabel: 'P1', speakerColor: 1, kind: 'maybe', sourceSegmentIds: [], lastUtteranceText: null, lastHeardAtMs: null, bestDistance: null });
    const onExpand = vi.fn();
    render(r.wrap(<PresenceRail committedSegments={[]} tagCount={0} isLive={false} onExpand={onExpand} />, detailOf({ speakers })));
    expect(screen.getAllByRole('button', { name: /^P\d$/ })).toHaveLength(8);
    fireEvent.click(screen.getByRole('button', { name: '2 more' }));
    fireEvent.click(screen.getByRole('button', { name: 'Review suggestions' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add tags' }));
    expect(onExpand).toHaveBeenCalledTimes(3);
  });

  it('puts first the faces of those with a line of some length, as their lines arrive', () => {
    const r = meetingPage();
    const speakers = ['p0', 'p1', 'p2'].map((id) => ({ id, label: id.toUpperCase(), color: 1 }));
    const said = (speakerId: string, startTime: number, endTime: number) =>
      ({ id: `${speakerId}-${startTime}`, speakerId, source: 'system', startTime, endTime, text: 'so' }) as unknown as TranscriptLine;
    const rail = (committed: TranscriptLine[]) => r.wrap(<PresenceRail committedSegments={committed} tagCount={0} isLive onExpand={() => {}} />, detailOf({ speakers }));
    const faces = () => screen.getAllByRole('button', { name: /^P\d$/ }).map((b) => b.getAttribute('aria-label'));
    const first = [said('p2', 0, 0)];
    const view = render(rail(first));
    expect(faces()).toEqual(['P0', 'P1', 'P2']);
    const grown = [...first, said('p2', 1, 3), said('p1', 3, 2)];
    view.rerender(rail(grown));
    expect(faces()).toEqual(['P2', 'P0', 'P1']);
    view.rerender(rail([...grown, said('p1', 4, 5)]));
    expect(faces()).toEqual(['P1', 'P2', 'P0']);
  });
});
