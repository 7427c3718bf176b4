import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { readCandidate, useCandidatesStore, type Candidate } from '../state/candidatesStore';
import { useLockProposalsStore, type LockProposal } from '../state/lockProposalsStore';
import { useUserSpeakerStore } from '../state/userSpeakerStore';
import { detailOf } from '../../testing/fixtures';
import { meetingPage, settle, refusal } from '../../testing/meetingPage';
import { SuggestedSection } from './SuggestedSection';
import { UnclaimedLinesAsk } from './UnclaimedLinesAsk';
import { lockHeadline, suggestionWords, unclaimedText } from './wording';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useCandidatesStore.setState({ byMeeting: {} });
  useLockProposalsStore.setState({ byMeeting: {} });
  useUserSpeakerStore.setState({ userSpeaker: null, loaded: false });
});

const candidate = (over: Partial<Candidate> = {}): Candidate => ({
  meetingId: 'm1',
  speakerId: 'ada',
  speakerLabel: 'Ada Lovelace',
  speakerColor: 2,
  kind: 'maybe',
  sourceSegmentIds: [],
  lastUtteranceText: null,
  lastHeardAtMs: null,
  bestDistance: 0.2,
  ...over,
});

describe('question wording', () => {
  const proposal = (kind: LockProposal['kind'], locks: LockProposal['locks']): LockProposal => ({ meetingId: 'm1', kind, locks });
  it.each([
    [proposal('oneOnOne', []), false, 'Just the two of you here?'],
    [proposal('soloSystem', [{ channel: 'system', speakerId: 'b', label: 'Bob Stone' }]), false, 'Just Bob on system audio?'],
    [proposal('soloSystem', [{ channel: 'system', speakerId: 'b', label: 'Bob Stone' }]), true, 'Just Bob in the recording?'],
    [proposal('soloMic', [{ channel: 'mic', speakerId: 'me', label: 'Me' }]), false, 'Just you on the mic?'],
    [proposal('soloMic', [{ channel: 'mic', speakerId: 'c', label: null }]), false, 'Just this voice on the mic?'],
  ])('%#: %s', (p, fromFile, text) => expect(lockHeadline(p, 'me', fromFile)).toBe(text));

  it.each([
    [candidate({ kind: 'inferred', speakerId: 'me' }), ['Did you say this?', 'Yes, that was me', 'No, not me']],
    [candidate({ kind: 'inferred' }), ['Did Ada say this?', 'Yes, that was Ada', 'No, not them']],
    [candidate(), ['Is Ada Lovelace here?', 'Yes, add Ada Lovelace', 'No, not here']],
  ])('%#', (c, [headline, accept, dismiss]) => {
    expect(suggestionWords(c, 'me')).toMatchObject({ headline, acceptTooltip: accept, dismissTooltip: dismiss });
  });

  it.each([
    [1, 'Ada', "1 line doesn't match anyone else here. Are they Ada's?"],
    [3, null, "3 lines don't match anyone else here. Are they this speaker's?"],
  ])('%i unclaimed lines', (n, name, text) => expect(unclaimedText(n, name)).toBe(text));
});

describe('SuggestedSection', () => {
  it('shows nothing without questions, else the proposal first and answers through the bridge', async () => {
    const r = meetingPage();
    const { container } = render(r.wrap(<SuggestedSection meetingId="m1" speakingLive={new Set()} />));
    expect(container.textContent).toBe('');
    act(() => {
      useCandidatesStore.getState().upsert(candidate({ lastUtteranceText: 'Shall we start?' }));
      useLockProposalsStore.getState().put({ meetingId: 'm1', kind: 'oneOnOne', locks: [] });
    });
    expect(screen.getByLabelText('1 suggested')).toBeTruthy();
    expect(screen.getByText('“Shall we start?”')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Confirm and lock the channel'));
    fireEvent.click(screen.getByLabelText('Add Ada Lovelace to this call'));
    fireEvent.click(screen.getByLabelText('Dismiss Ada Lovelace'));
    await settle();
    expect(r.calls.map((c) => c.cmd)).toEqual(['db_accept_lock_proposal', 'db_accept_candidate', 'db_dismiss_candidate']);
    expect(r.callsOf('db_accept_candidate')).toEqual([{ meetingId: 'm1', speakerId: 'ada' }]);
  });

  it('scrolls the transcript to the last source line, and says when a voice was heard', () => {
    const r = meetingPage();
    const scrollToSegment = vi.fn(() => true);
    const detail = detailOf({ transcriptScroll: { current: { scrollToSegment } } });
    useCandidatesStore.getState().upsert(candidate({ sourceSegmentIds: ['g1', 'g2'], lastHeardAtMs: 1_000 }));
    render(r.wrap(<SuggestedSection meetingId="m1" speakingLive={new Set()} now={1_000 + 5 * 60_000} />, detail));
    const row = screen.getByRole('button', { name: "Scroll to Ada Lovelace's utterance (heard 5m ago)" });
    fireEvent.keyDown(row, { key: 'Enter' });
    expect(scrollToSegment).toHaveBeenCalledWith('g2', { align: 'center', behavior: 'smooth' });
  });
});

describe('an "asserted" suggestion', () => {
  it('is read and asked like "maybe"', () => {
    const read = readCandidate({ ...candidate(), kind: 'asserted' });
    expect(read?.kind).toBe('maybe');
    expect(suggestionWords(read!, null).headline).toBe('Is Ada Lovelace here?');
  });
});

describe('UnclaimedLinesAsk', () => {
  const question = { channel: 'system', speakerId: 'bob', segmentIds: ['a', 'b'] };
  it('confirms with the lines, disabled while the answer runs', async () => {
    const r = meetingPage();
    render(r.wrap(<UnclaimedLinesAsk meetingId="m1" question={question} name="Bob" />));
    fireEvent.click(screen.getByText('Yes'));
    expect((screen.getByText('No') as HTMLButtonElement).disabled).toBe(true);
    await settle();
    expect(r.callsOf('db_confirm_unclaimed_lines')).toEqual([{ meetingId: 'm1', channel: 'system', speakerId: 'bob', segmentIds: ['a', 'b'] }]);
  });

  it('logs a failed answer and enables the buttons again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = meetingPage({ db_dismiss_unclaimed_lines: refusal('nope') });
    render(r.wrap(<UnclaimedLinesAsk meetingId="m1" question={question} name="Bob" />));
    fireEvent.click(screen.getByText('No'));
    await act(settle);
    expect(error).toHaveBeenCalledWith('[UnclaimedLinesAsk] answer failed', 'nope');
    expect((screen.getByText('No') as HTMLButtonElement).disabled).toBe(false);
    expect(r.callsOf('db_dismiss_unclaimed_lines')).toEqual([{ meetingId: 'm1', channel: 'system', speakerId: 'bob' }]);
  });
});
