import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { useNavigationStore } from '../../stores/navigationStore';
import { useToastStore } from '../../stores/toastStore';
import { deferred, flush, meetingPage, refusal, pending } from '../meeting/testing/meetingPage';
import { NewGroupRow } from './GroupFilter';
import { ReviewQueue } from './ReviewQueue';
import { GroupVocabTerms } from './SpeakerGroupBand';
import { SpeakersWorkspace } from './SpeakersWorkspace';
import { VoiceRefWaveform } from './VoiceRefWaveform';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useToastStore.setState({ toasts: [] });
});

const entry = (id: string, label: string | null, patch: Record<string, unknown> = {}) => ({
  id,
  label,
  color: 2,
  isUser: false,
  meetingCount: 1,
  totalSpeakingDurationMs: 60_000,
  lastSeen: null,
  voiceRefCount: 0,
  unreviewedRefCount: 0,
  ambiguousRefCount: 0,
  groups: [],
  ...patch,
});

const rowIds = () => Array.from(document.querySelectorAll('[data-speaker-id]')).map((el) => el.getAttribute('data-speaker-id'));

describe('the speaker list', () => {
  it('keeps the results of a shorter search on screen until the longer one answers, and not for an unrelated one', async () => {
    const ali = deferred();
    const bo = deferred();
    const page = meetingPage({
      db_list_unreviewed_voice_refs: [],
      db_list_speaker_groups: [],
      db_list_speakers: ({ query }) =>
        query === 'al' ? [entry('al', 'Alma')] : query === 'ali' ? ali.promise : query === 'bo' ? bo.promise : [entry('x', 'Xena')],
    });
    page.render(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    await waitFor(() => expect(rowIds()).toEqual(['x']));
    const search = screen.getByPlaceholderText('Name or email');
    fireEvent.change(search, { target: { value: 'al' } });
    await waitFor(() => expect(rowIds()).toEqual(['al']));
    fireEvent.change(search, { target: { value: 'ali' } });
    await waitFor(() => expect(page.callsOf('db_list_speakers').at(-1)).toEqual({ query: 'ali' }));
    expect(rowIds()).toEqual(['al']);
    await act(async () => ali.resolve([entry('ali', 'Alison')]));
    await waitFor(() => expect(rowIds()).toEqual(['ali']));
    fireEvent.change(search, { target: { value: 'bo' } });
    await waitFor(() => expect(screen.getByLabelText('Loading')).toBeTruthy());
    expect(rowIds()).toEqual([]);
  });

  it('hides silent people behind a toggle, says why the list is empty, and shows the review band', async () => {
    const page = meetingPage({
      db_list_unreviewed_voice_refs: [{ speakerId: 'a', slot: 0, createdAt: 1 }, { speakerId: 'a', slot: 1, createdAt: 1 }],
      db_list_speaker_groups: [],
      db_list_speakers: [entry('q', 'Quiet', { totalSpeakingDurationMs: 0 })],
    });
    page.render(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    await screen.findByText("Everyone here is hidden because they haven't spoken yet.");
    expect(screen.getByText('2 voice prints to review')).toBeTruthy();
    fireEvent.click(screen.getByText("Show 1 person who hasn't spoken yet"));
    expect(rowIds()).toEqual(['q']);
    expect(screen.getByText("Hide 1 person who hasn't spoken yet")).toBeTruthy();
  });

  it('a command this build lacks shows the shared error state', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = meetingPage({ db_list_unreviewed_voice_refs: [], db_list_speaker_groups: [] });
    page.render(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    const state = await screen.findByTestId('error-state');
    expect(state.dataset.pending).toBe('true');
    expect(state.textContent).toContain(pending('db_list_speakers'));
  });

  it('"New speaker" creates one and opens its profile', async () => {
    const page = meetingPage({
      db_list_unreviewed_voice_refs: [],
      db_list_speaker_groups: [],
      db_list_speakers: [],
      db_create_speaker: { id: 'new1', label: 'New speaker', color: 3 },
    });
    const select = vi.spyOn(useNavigationStore.getState(), 'selectSpeaker');
    page.render(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    await screen.findByText("No speakers yet. They'll appear here as soon as you record.");
    fireEvent.click(screen.getByRole('button', { name: 'New speaker' }));
    await waitFor(() => expect(select).toHaveBeenCalledWith('new1'));
    expect(page.callsOf('db_create_speaker')).toEqual([{ label: 'New speaker' }]);
  });
});

describe('the workspace', () => {
  it('opening a group from a profile filters the list to it, and the list keeps its controls across a profile visit', async () => {
    const groups = [{ id: 'g1', name: 'Design', hue: 10, memberCount: 1 }];
    const page = meetingPage({
      db_list_unreviewed_voice_refs: [],
      db_list_speaker_groups: groups,
      db_list_group_vocab_terms: [],
      db_list_speakers: [entry('s1', 'Ada', { groups }), entry('s2', 'Bob')],
      db_get_speaker_detail: { label: 'Ada', color: 2, groups, meetings: [] },
      db_get_voice_references: [],
      db_list_voice_ref_candidates: [],
      db_get_speaker_emails: [],
    });
    const toList = vi.spyOn(useNavigationStore.getState(), 'navigateSpeakers').mockImplementation(() => {});
    const { rerender } = page.render(<SpeakersWorkspace view={{ kind: 'speaker', speakerId: 's1' }} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Design' }));
    expect(toList).toHaveBeenCalled();
    rerender(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    await screen.findByRole('region', { name: 'Group' });
    await waitFor(() => expect(rowIds()).toEqual(['s1']));
    rerender(<SpeakersWorkspace view={{ kind: 'speaker', speakerId: 's2' }} />);
    rerender(<SpeakersWorkspace view={{ kind: 'speakers' }} />);
    await waitFor(() => expect(rowIds()).toEqual(['s1']));
  });
});

describe('groups', () => {
  it.each([
    ['Enter, then leaving the field', (input: HTMLElement) => (fireEvent.keyDown(input, { key: 'Enter' }), fireEvent.blur(input)), 'Design', 1],
    ['a name of only spaces', (input: HTMLElement) => fireEvent.keyDown(input, { key: 'Enter' }), '   ', 0],
    ['Escape, then leaving', (input: HTMLElement) => (fireEvent.keyDown(input, { key: 'Escape' }), fireEvent.blur(input)), 'Design', 0],
  ])('a new group from %s is created %i times', async (_n, act_, name, times) => {
    const page = meetingPage({ db_create_speaker_group: { id: 'g9' } });
    const created = vi.fn();
    const cancelled = vi.fn();
    page.render(<NewGroupRow onCreated={created} onCancel={cancelled} />);
    const input = screen.getByPlaceholderText('Group name…');
    fireEvent.change(input, { target: { value: name } });
    act_(input);
    await flush();
    expect(page.callsOf('db_create_speaker_group')).toHaveLength(times);
    if (times) expect(created).toHaveBeenCalledWith('g9');
    else expect(cancelled).toHaveBeenCalled();
  });

  it('boosted words: short and repeated terms add nothing; an add sends the whole list and shows the stored one', async () => {
    const page = meetingPage({
      db_list_group_vocab_terms: ['Acme'],
      db_set_group_vocab_terms: ({ terms }) => (terms as string[]).map((t) => t.toUpperCase()),
    });
    page.render(<GroupVocabTerms groupId="g1" />);
    const input = await screen.findByRole('textbox');
    await waitFor(() => expect((input as HTMLInputElement).disabled).toBe(false));
    for (const t of ['ab', 'acme']) {
      fireEvent.change(input, { target: { value: t } });
      fireEvent.keyDown(input, { key: 'Enter' });
    }
    expect(page.callsOf('db_set_group_vocab_terms')).toEqual([]);
    fireEvent.change(input, { target: { value: 'Widget' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await screen.findByText('WIDGET');
    expect(page.callsOf('db_set_group_vocab_terms')).toEqual([{ groupId: 'g1', terms: ['Acme', 'Widget'] }]);
  });

  it.each([
    ['load', { db_list_group_vocab_terms: refusal('disk gone') }, "Couldn't load this group's words."],
    ['save', { db_list_group_vocab_terms: [], db_set_group_vocab_terms: refusal('disk gone') }, "Couldn't save. Try again."],
  ])('a failed %s says so', async (_n, answers, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = meetingPage(answers);
    page.render(<GroupVocabTerms groupId="g1" />);
    if (_n === 'save') {
      const input = await screen.findByRole('textbox');
      await waitFor(() => expect((input as HTMLInputElement).disabled).toBe(false));
      fireEvent.change(input, { target: { value: 'Widget' } });
      fireEvent.keyDown(input, { key: 'Enter' });
    }
    expect(await screen.findByText(text)).toBeTruthy();
  });
});

describe('the review queue', () => {
  const item = { speakerId: 'a', slot: 1, speakerLabel: 'Ada', speakerColor: 4, meetingTitle: 'Standup', createdAt: 1, duration: 3, ambiguous: true, segmentText: 'hello there' };

  it.each([
    ['Yes', 'db_mark_voice_ref_reviewed', 'Voice print confirmed'],
    ['No', 'db_delete_voice_reference', 'Voice print removed'],
  ])('"%s" answers through %s, shows its toast, and keeps both buttons off', async (button, cmd, toast) => {
    const answer = deferred();
    const page = meetingPage({ db_list_unreviewed_voice_refs: [item], db_get_voice_reference_audio: null, [cmd]: () => answer.promise });
    page.render(<ReviewQueue />);
    await screen.findByText('Is this Ada?');
    expect(screen.getByText('“hello there”')).toBeTruthy();
    expect(screen.getByLabelText('This voice print may contain audio from more than one speaker. Listen back to confirm.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(page.callsOf(cmd)).toEqual([{ speakerId: 'a', slot: 1 }]);
    expect((screen.getByRole('button', { name: 'Yes' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'No' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve(null));
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual([toast]);
  });

  it('a failed answer gives the buttons back', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = meetingPage({ db_list_unreviewed_voice_refs: [item], db_get_voice_reference_audio: null, db_mark_voice_ref_reviewed: refusal('locked') });
    page.render(<ReviewQueue />);
    fireEvent.click(await screen.findByRole('button', { name: 'Yes' }));
    await waitFor(() => expect((screen.getByRole('button', { name: 'Yes' }) as HTMLButtonElement).disabled).toBe(false));
  });

  it('says when all is caught up', async () => {
    meetingPage({ db_list_unreviewed_voice_refs: [] }).render(<ReviewQueue />);
    expect(await screen.findByText("You're all caught up. New voice prints show up here to review.")).toBeTruthy();
  });
});

describe('the voice-print waveform', () => {
  const playback = { playingSlot: null, progress: 0, play: vi.fn(), seek: vi.fn() };
  it.each([
    ['6 bytes', btoa('abcdef'), 'none', true],
    ['a failed fetch', refusal('gone'), 'none', true],
    ['two floats', btoa('\0\0\0\x3f\0\0\0\x3f'), 'yes', false],
  ])('%s: clip %s, play disabled %s', async (_n, answer, clip, disabled) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const page = meetingPage({ db_get_voice_reference_audio: answer });
    const { container } = page.render(<VoiceRefWaveform speakerId="a" slot={0} duration={1} playback={playback} />);
    await waitFor(() => expect(container.querySelector(`[data-clip="${clip}"]`)).toBeTruthy());
    expect((screen.getByRole('button', { name: 'Play audio snippet' }) as HTMLButtonElement).disabled).toBe(disabled);
  });
});
