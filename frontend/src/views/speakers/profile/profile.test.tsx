import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, renderHook, screen, waitFor, within } from '@testing-library/react';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useToastStore } from '../../../stores/toastStore';
import { flush, meetingPage, refusal, settle, type Answers } from '../../meeting/testing/meetingPage';
import { SpeakerCrossMeetingScan } from './SpeakerCrossMeetingScan';
import { SpeakerDetailPane } from './SpeakerDetailPane';
import { SpeakerNotes } from './SpeakerNotes';
import { useDebouncedSave } from './useDebouncedSave';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  useToastStore.setState({ toasts: [] });
});

const detail = (patch: Record<string, unknown> = {}) => ({
  id: 's1',
  label: 'Ada',
  color: 5,
  isUser: false,
  notes: 'met at the fair',
  meetingCount: 2,
  totalSpeakingDurationMs: 120_000,
  lastSeen: null,
  groups: [],
  meetings: [],
  ...patch,
});
const print = (slot: number, hasAudio = true) => ({ speakerId: 's1', slot, hasAudio, duration: 4, createdAt: 1, ambiguous: false, meetingTitle: 'Standup', segmentText: 'hi' });
const other = { id: 's2', label: 'Bob', color: 1, isUser: false, groups: [] };

function profilePage(answers: Answers = {}, onOpenGroup: (id: string) => void = () => {}) {
  const page = meetingPage({
    db_get_speaker_detail: detail(),
    db_get_voice_references: [],
    db_list_voice_ref_candidates: [],
    db_list_speakers: [{ ...detail(), id: 's1' }, other],
    db_list_speaker_groups: [],
    db_get_speaker_emails: [],
    db_get_voice_reference_audio: null,
    ...answers,
  });
  // An answer given as undefined leaves the command out of this build.
  for (const [cmd, answer] of Object.entries(answers)) if (answer === undefined) delete page.answers[cmd];
  page.render(<SpeakerDetailPane speakerId="s1" onOpenGroup={onOpenGroup} />);
  return page;
}

describe('the profile', () => {
  it('shows a missing speaker as such', async () => {
    profilePage({ db_get_speaker_detail: null });
    expect(await screen.findByText('Speaker not found.')).toBeTruthy();
  });

  it('a detail command this build lacks shows the shared error state', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    profilePage({ db_get_speaker_detail: undefined });
    expect((await screen.findByTestId('error-state')).dataset.pending).toBe('true');
  });

  it('renames at once and stores the name', async () => {
    const page = profilePage({ db_rename_speaker: null });
    const name = await screen.findByRole('textbox', { name: 'Edit name' });
    fireEvent.focus(name);
    name.textContent = 'Ada Lovelace';
    fireEvent.blur(name);
    expect(page.callsOf('db_rename_speaker')).toEqual([{ speakerId: 's1', label: 'Ada Lovelace' }]);
    expect(screen.getByText('Voice prints are how vorma recognises Ada Lovelace automatically during meetings.')).toBeTruthy();
  });

  it('groups: a chip opens its group, × leaves it, the picker joins one or creates one with the speaker in it', async () => {
    const opened = vi.fn();
    const page = profilePage(
      {
        db_get_speaker_detail: detail({ groups: [{ id: 'g1', name: 'Design', hue: 10 }] }),
        db_list_speaker_groups: [
          { id: 'g1', name: 'Design', hue: 10, memberCount: 1 },
          { id: 'g2', name: 'Sales', hue: 200, memberCount: 4 },
        ],
        db_remove_speaker_from_group: null,
        db_add_speaker_to_group: null,
        db_create_speaker_group: { id: 'g3' },
      },
      opened,
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Design' }));
    expect(opened).toHaveBeenCalledWith('g1');
    fireEvent.click(screen.getByRole('button', { name: 'Remove from Design' }));
    expect(page.callsOf('db_remove_speaker_from_group')).toEqual([{ groupId: 'g1', speakerId: 's1' }]);

    fireEvent.click(screen.getByRole('button', { name: '+ Add group' }));
    const find = screen.getByPlaceholderText('Find or create a group…');
    await screen.findByText('Sales');
    expect(screen.queryByRole('option', { name: /Design/ })).toBeNull();
    fireEvent.change(find, { target: { value: 'sales' } });
    fireEvent.keyDown(find, { key: 'Enter' });
    expect(page.callsOf('db_add_speaker_to_group')).toEqual([{ groupId: 'g2', speakerId: 's1' }]);

    fireEvent.click(screen.getByRole('button', { name: '+ Add group' }));
    const again = screen.getByPlaceholderText('Find or create a group…');
    fireEvent.change(again, { target: { value: 'Board' } });
    fireEvent.keyDown(again, { key: 'Enter' });
    expect(page.callsOf('db_create_speaker_group')).toEqual([{ name: 'Board', speakerId: 's1' }]);
  });

  it('with three voice prints offers no clip to add and fetches none', async () => {
    const page = profilePage({ db_get_voice_references: [print(0), print(1), print(2, false)] });
    await screen.findByText('No audio clip');
    await flush();
    expect(page.callsOf('db_list_voice_ref_candidates')).toEqual([]);
    expect(screen.queryByText('Add from a recent meeting')).toBeNull();
  });

  it.each([
    ['with candidates', 'fillable', [{ segmentId: 'c1', meetingTitle: null, date: 1, duration: 7.25, sampleText: 'so' }]],
    ['without candidates', 'empty', []],
  ])('slots 0 and 2 filled, %s, make slot 1 %s', async (_n, state, candidates) => {
    profilePage({ db_get_voice_references: [print(0), print(2)], db_list_voice_ref_candidates: candidates });
    await waitFor(() => expect(document.querySelector('[data-slot="1"]')?.getAttribute('data-slot-state')).toBe(state));
  });

  it('a clip that cannot be added explains why and gives the rows back', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    profilePage({
      db_get_voice_references: [print(0)],
      db_list_voice_ref_candidates: [{ segmentId: 'c1', meetingTitle: null, date: 1, duration: 7.25, sampleText: 'so' }],
      db_add_voice_ref_from_segment: refusal('a very similar clip is already saved for this speaker'),
    });
    fireEvent.click(await screen.findByText('Add from a recent meeting'));
    const picker = screen.getByRole('dialog', { name: 'Add a voice print' });
    expect(within(picker).getByText('Untitled meeting')).toBeTruthy();
    expect(within(picker).getByText(/· 7\.3s$/)).toBeTruthy();
    fireEvent.click(within(picker).getByRole('button', { name: 'Add' }));
    await waitFor(() => expect(useToastStore.getState().toasts[0]).toMatchObject({ title: "Couldn't add voice print", message: 'That clip is too similar to one already saved.' }));
    expect((within(picker).getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ['the only speaker has no merge entry', { db_list_speakers: [{ ...detail(), id: 's1' }] }, true, false],
    ['the user has no More menu', { db_get_speaker_detail: detail({ isUser: true }) }, false, false],
    ['the user\'s own speaker is no merge target', { db_list_speakers: [{ ...detail(), id: 's1' }, { ...other, id: 'me', isUser: true }] }, true, false],
    ['another speaker can be merged into', {}, true, true],
  ])('%s', async (_n, answers, menu, merge) => {
    profilePage(answers);
    await screen.findByText('Voice prints');
    await flush();
    const more = screen.queryByRole('button', { name: 'More' });
    expect(more !== null).toBe(menu);
    if (!more) return;
    fireEvent.click(more);
    expect(screen.getByText('Delete speaker')).toBeTruthy();
    expect(screen.queryByText('Merge into…') !== null).toBe(merge);
  });

  it('merges into the picked speaker and opens it', async () => {
    const merged = vi.spyOn(useNavigationStore.getState(), 'speakerMerged');
    const page = profilePage({ db_delete_speaker: null });
    await screen.findByText('Voice prints');
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByText('Merge into…'));
    const search = screen.getByPlaceholderText('Search people…');
    fireEvent.change(search, { target: { value: 'zz' } });
    expect(screen.getByText('Nothing for “zz”.')).toBeTruthy();
    fireEvent.change(search, { target: { value: 'bo' } });
    fireEvent.keyDown(search, { key: 'Enter' });
    expect(screen.getByText('Permanently delete Ada?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Merge and delete Ada' }));
    await waitFor(() => expect(merged).toHaveBeenCalledWith('s1', 's2'));
    expect(page.callsOf('db_delete_speaker')).toEqual([{ speakerId: 's1', reassignTo: 's2' }]);
  });

  it('deletes and leaves, or gives the buttons back when the delete fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const deleted = vi.spyOn(useNavigationStore.getState(), 'speakerDeleted');
    let fail = true;
    const page = profilePage({ db_delete_speaker: () => (fail ? refusal('busy') : null) });
    await screen.findByText('Voice prints');
    fireEvent.click(screen.getByRole('button', { name: 'More' }));
    fireEvent.click(screen.getByText('Delete speaker'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete permanently' }));
    await waitFor(() => expect((screen.getByRole('button', { name: 'Delete permanently' }) as HTMLButtonElement).disabled).toBe(false));
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Delete permanently' }));
    await waitFor(() => expect(deleted).toHaveBeenCalledWith('s1'));
    expect(page.callsOf('db_delete_speaker')).toEqual([
      { speakerId: 's1', reassignTo: null },
      { speakerId: 's1', reassignTo: null },
    ]);
  });

  it('takes a colour change announced for this speaker', async () => {
    const page = profilePage();
    await screen.findByText('Voice prints');
    await flush();
    act(() => page.emit('speaker:color_updated', { speakerId: 's1', color: 9 }));
    act(() => page.emit('voice_reference:created', { speakerId: 'other' }));
    act(() => page.emit('voice_reference:deleted', { speakerId: 's1' }));
    await flush();
    expect(page.callsOf('db_get_voice_references')).toHaveLength(2);
  });
});

describe('speaker notes', () => {
  it('save once 600 ms after typing stops; typing again postpones it', () => {
    vi.useFakeTimers();
    const save = vi.fn();
    const { result } = renderHook(() => useDebouncedSave(save, 600));
    result.current.change('a');
    vi.advanceTimersByTime(400);
    result.current.change('ab');
    vi.advanceTimersByTime(599);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledExactlyOnceWith('ab');
    vi.advanceTimersByTime(5000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('typed just before the profile closes are saved then, not dropped', async () => {
    vi.useFakeTimers();
    const page = meetingPage({ db_update_speaker_notes: null });
    const { unmount } = page.render(<SpeakerNotes speakerId="s1" initial="" />);
    fireEvent.change(screen.getByRole('textbox', { name: 'Notes' }), { target: { value: 'CTO at Acme' } });
    vi.advanceTimersByTime(300);
    unmount();
    await settle();
    expect(page.callsOf('db_update_speaker_notes')).toEqual([{ speakerId: 's1', notes: 'CTO at Acme' }]);
    vi.advanceTimersByTime(1000);
    expect(page.callsOf('db_update_speaker_notes')).toHaveLength(1);
  });
});

describe('finding the speaker in other meetings', () => {
  const candidate = (id: string) => ({ meetingId: id, title: `Meeting ${id}`, date: 1, confidence: 'high', claimableCount: 1, sampleText: 'yes' });

  it('re-attaches the ticked meetings; a failed one stays ticked, the others leave', async () => {
    const applied = vi.fn();
    const page = meetingPage({
      db_scan_speaker_meetings: { hasVoiceRefs: true, candidates: [candidate('m1'), candidate('m2'), candidate('m3'), candidate('m4')] },
      db_add_speaker_to_meetings: { meetingsUpdated: 2, segmentsAssigned: 5, failedMeetingIds: ['m3'] },
    });
    page.render(<SpeakerCrossMeetingScan speakerId="s1" label="Ada" hasPrints onApplied={applied} />);
    fireEvent.click(screen.getByRole('button', { name: 'Find in other meetings' }));
    act(() => page.emit('speaker:scan_progress', { speakerId: 's1', done: 1, total: 3 }));
    expect(screen.getByText('Scanning meetings… 1/3')).toBeTruthy();
    await screen.findByText('Meeting m1');
    expect(screen.getAllByText('Strong match')).toHaveLength(4);
    for (const id of ['m1', 'm2', 'm3']) fireEvent.click(screen.getByRole('checkbox', { name: new RegExp(`Meeting ${id}`) }));
    fireEvent.click(screen.getByRole('button', { name: 'Add to 3 meetings' }));
    await waitFor(() => expect(applied).toHaveBeenCalled());
    expect(page.callsOf('db_add_speaker_to_meetings')).toEqual([{ speakerId: 's1', meetingIds: ['m1', 'm2', 'm3'] }]);
    expect(useToastStore.getState().toasts[0]).toMatchObject({
      title: 'Partly re-attached',
      message: "Added Ada to 2 meetings · 5 utterances. Couldn't re-attach 1 meeting. Try those again.",
    });
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((b) => [b.closest('label')!.textContent!.includes('m3') ? 'm3' : 'm4', b.checked])).toEqual([
      ['m3', true],
      ['m4', false],
    ]);
  });

  it.each([
    ['no voice prints', { hasVoiceRefs: false, candidates: [] }, 'Add a voice print for Ada first. There’s nothing to match other meetings against.', 'Scan again'],
    ['nothing found', { hasVoiceRefs: true, candidates: [] }, 'No other meetings look like Ada.', 'Scan again'],
    ['a failure', refusal('boom'), 'The scan failed. Please try again.', 'Try again'],
  ])('%s', async (_n, answer, text, button) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    meetingPage({ db_scan_speaker_meetings: answer }).render(<SpeakerCrossMeetingScan speakerId="s1" label="Ada" hasPrints onApplied={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Find in other meetings' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
  });
});
