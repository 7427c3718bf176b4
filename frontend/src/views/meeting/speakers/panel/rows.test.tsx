import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useCandidatesStore } from '../state/candidatesStore';
import { meetingPage, settle, refusal } from '../../testing/meetingPage';
import { AddPersonPalette } from './AddPersonPalette';
import { SpeakerRow, type SpeakerRowProps } from './SpeakerRow';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useCandidatesStore.setState({ byMeeting: {} });
});

describe('AddPersonPalette', () => {
  const all = [
    { id: 'a', label: 'Ann', color: 1 },
    { id: 'b', label: 'Ben', color: 2 },
    { id: 'c', label: 'Cat', color: 3 },
  ];
  function open() {
    const r = meetingPage({ db_copy_closeness: [{ speakerId: 'c', distance: 0.2 }] });
    const actions = { addExisting: vi.fn(), addNew: vi.fn(), remove: vi.fn() };
    const onClose = vi.fn();
    useCandidatesStore.getState().upsert({
      meetingId: 'm1', speakerId: 'b', speakerLabel: 'Ben', speakerColor: 2, kind: 'maybe',
      sourceSegmentIds: [], lastUtteranceText: null, lastHeardAtMs: null, bestDistance: 0.1,
    });
    render(r.wrap(<AddPersonPalette meetingId="m1" channel="system" all={all} rosterIds={new Set(['a'])} actions={actions} onClose={onClose} />));
    return { r, actions, onClose };
  }
  const search = () => screen.getByRole('textbox');

  it('accepts a suggested person as the candidate, whatever the channel', async () => {
    const { r, onClose } = open();
    await act(settle);
    expect(screen.getByText('Suggestions')).toBeTruthy();
    expect(screen.getByText('Everyone else')).toBeTruthy();
    fireEvent.keyDown(search(), { key: 'Enter' });
    await act(settle);
    expect(r.callsOf('db_accept_candidate')).toEqual([{ meetingId: 'm1', speakerId: 'b' }]);
    expect(onClose).toHaveBeenCalled();
  });

  it('adds anyone else to the channel and creates a typed name', async () => {
    const { actions } = open();
    await act(settle);
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.keyDown(search(), { key: 'Enter' });
    expect(actions.addExisting).toHaveBeenCalledWith('c', 'system');
    cleanup();
    const again = open();
    fireEvent.change(search(), { target: { value: 'Dora' } });
    expect(screen.getByText('0 matches')).toBeTruthy();
    fireEvent.click(screen.getByText('Create “Dora”'));
    expect(again.actions.addNew).toHaveBeenCalledWith('Dora', 'system');
  });

  it('offers no "Create" for an existing name in any case', () => {
    open();
    fireEvent.change(search(), { target: { value: 'cAT' } });
    expect(screen.queryByText(/Create/)).toBeNull();
    expect(screen.getByText('1 match')).toBeTruthy();
  });
});

describe('SpeakerRow', () => {
  const props = (over: Partial<SpeakerRowProps> = {}): SpeakerRowProps => ({
    meetingId: 'm1',
    person: { id: 'ada', label: 'Ada', color: 24 },
    statsLine: 'Not heard',
    isUser: false,
    spoke: false,
    ring: 'none',
    hasPendingSuggestion: false,
    mark: null,
    protectedFromRemoval: false,
    onSelectSpeaker: vi.fn(),
    onRemove: vi.fn(),
    ...over,
  });

  it('recolours with the picked slot number, wrapping from 24 to 1', async () => {
    const r = meetingPage();
    render(r.wrap(<SpeakerRow {...props()} />));
    fireEvent.click(screen.getByLabelText('Change colour'));
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Colour 24 (current)');
    fireEvent.keyDown(screen.getByRole('listbox', { name: 'Pick a colour for this speaker' }), { key: 'ArrowRight' });
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Colour 1');
    fireEvent.click(document.activeElement!);
    await settle();
    expect(r.callsOf('db_set_speaker_color')).toEqual([{ speakerId: 'ada', color: 1 }]);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('renames in place and logs a failure; others are removed at once', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = meetingPage({ db_rename_speaker: refusal('taken') });
    const p = props();
    render(r.wrap(<SpeakerRow {...p} />));
    fireEvent.click(screen.getByRole('button', { name: 'Rename speaker' }));
    const input = screen.getByRole('textbox', { name: 'Rename speaker' });
    fireEvent.change(input, { target: { value: 'Ada King' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(r.callsOf('db_rename_speaker')).toEqual([{ speakerId: 'ada', label: 'Ada King' }]);
    expect(error).toHaveBeenCalledWith('[SpeakerRow] rename failed:', 'taken');
    fireEvent.click(screen.getByLabelText('More actions'));
    fireEvent.click(screen.getByText('Remove from call'));
    expect(p.onRemove).toHaveBeenCalledWith('ada');
  });
});

describe('ChannelSection overflow', () => {
  it('shows 8 of ten silent invitees and the other 2 behind the toggle', async () => {
    const { ChannelSection } = await import('./ChannelSection');
    const people = Array.from({ length: 10 }, (_, i) => ({ id: `p${i}`, label: `P${i}`, color: 1 }));
    const stats = new Map(people.map((p) => [p.id, { contributionMs: 0, contributionPercent: 0, lastSpokeMsAgo: null, isUser: false }]));
    const r = meetingPage();
    render(
      r.wrap(
        <ChannelSection
          meetingId="m1" channel="system" label="System audio" fromFile={false} people={people} stats={stats} phase="scheduled"
          userId={null} locked={false} lockedByHint={false} question={null}
          voice={{ withPrint: null, learned: new Set(), asked: new Set(), userId: null }}
          speaking={new Set()} suggestedIds={new Set()} inferredIds={new Set()}
          onToggleLocked={() => {}} onAdd={() => {}} onSelectSpeaker={() => {}} onRemove={() => {}}
        />,
      ),
    );
    expect(screen.getAllByText('Invited')).toHaveLength(8);
    const toggle = screen.getByRole('button', { name: 'Show 2 other people' });
    expect(toggle.textContent).toContain('+2 other people');
    fireEvent.click(toggle);
    expect(screen.getAllByText('Invited')).toHaveLength(10);
    expect(screen.getByRole('button', { name: 'Hide 2 other people' })).toBeTruthy();
  });
});
