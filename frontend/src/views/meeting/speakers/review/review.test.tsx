import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useToastStore } from '../../../../stores/toastStore';
import { deferred, meetingPage, settle, refusal } from '../../testing/meetingPage';
import { createPlaybackController, type PlaybackPort } from './playbackController';
import { SpeakerReviewSection } from './SpeakerReviewSection';
import { reviewSummary } from './voices';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useToastStore.setState({ toasts: [] });
});

function port(): PlaybackPort & { log: string[] } {
  let token = 100;
  const log: string[] = [];
  return {
    log,
    reserveToken: () => ++token,
    cancel: async (t) => void log.push(`cancel ${t}`),
    stop: async (t) => void log.push(`stop ${t}`),
    seek: async (t, s) => void log.push(`seek ${t} ${s}`),
  };
}

describe('playback controller', () => {
  const answer = (seq: number, duration = 10, playbackPosition = 0) => async () => ({ seq, duration, playbackPosition });

  it('plays, follows only newer events of its token, and resets when it ends', async () => {
    const c = createPlaybackController(port(), '[t]', () => {});
    await c.play('a', answer(5, 10, 2));
    expect(c.state).toMatchObject({ playingId: 'a', playingToken: 101, progress: 0.2, seqFloor: 5 });
    c.onEvent({ seq: 5, token: 101, playing: true, playbackPosition: 9, duration: 10 });
    expect(c.state.progress).toBe(0.2);
    c.onEvent({ seq: 6, token: 101, playing: true, playbackPosition: 15, duration: 10 });
    expect(c.state.progress).toBe(1);
    c.onEvent({ seq: 7, token: 101, playing: false, ended: true, playbackPosition: 10, duration: 10 });
    expect(c.state).toMatchObject({ playingId: null, progress: 0 });
  });

  it('a second clip stops the first; the first one’s late events reset rather than move progress', async () => {
    const p = port();
    const c = createPlaybackController(p, '[t]', () => {});
    await c.play('a', answer(3));
    await c.play('b', answer(4));
    c.onEvent({ seq: 4, token: 101, playing: true, playbackPosition: 5, duration: 10 });
    expect(c.state).toMatchObject({ playingId: 'b', progress: 0 });
    c.onEvent({ seq: 9, token: 101, playing: true, playbackPosition: 5, duration: 10 });
    expect(c.state.playingId).toBeNull();
  });

  it('cancels a request still starting when another begins', async () => {
    const p = port();
    const c = createPlaybackController(p, '[t]', () => {});
    const slow = deferred();
    void c.play('a', () => slow.promise);
    await c.play('b', answer(1));
    expect(p.log).toEqual(['cancel 101']);
    slow.resolve(Promise.reject('playback superseded'));
  });

  it.each([
    ['superseded', 'request superseded by a newer one', false, 'a'],
    ['other, with something playing', 'device lost', true, 'a'],
  ])('a failure (%s) is logged only when it is real', async (_n, text, logged, stillPlaying) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const c = createPlaybackController(port(), '[t]', () => {});
    await c.play('a', answer(1));
    await c.play('b', async () => Promise.reject(text));
    expect(error.mock.calls.length > 0).toBe(logged);
    expect(c.state.playingId).toBe(stillPlaying);
  });

  it('a failure with nothing playing resets', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const c = createPlaybackController(port(), '[t]', () => {});
    await c.play('a', async () => Promise.reject('no audio'));
    expect(c.state).toMatchObject({ playingId: null, startingToken: null });
  });

  it('stops with the playing token and seeks by the known duration', async () => {
    const p = port();
    const c = createPlaybackController(p, '[t]', () => {});
    expect(c.seek('a', 0.5)).toBe(false);
    await c.play('a', answer(1, 8));
    expect(c.seek('a', 0.5)).toBe(true);
    c.stop();
    expect(p.log).toEqual(['seek 101 4', 'stop 101']);
    expect(c.state.playingId).toBeNull();
  });
});

describe('review summary', () => {
  it.each([
    [1, 0, false, '1 clip vorma could learn from'],
    [2, 3, false, '2 clips vorma could learn from · 3 voice prints to confirm'],
    [0, 1, false, '1 voice print to confirm'],
    [0, 0, true, "Some speech isn't matched to anyone. Assign it from the transcript."],
    [0, 0, false, 'Everyone in this meeting is matched.'],
  ])('%i clips, %i prints', (c, p, unmatched, text) => expect(reviewSummary(c, p, unmatched)).toBe(text));
});

describe('Voices in this meeting', () => {
  const clip = { segmentId: 'c1', source: 'system', sampleText: 'we ship friday', duration: 4, runnerUp: { speakerId: 'bob', speakerLabel: 'Bob', speakerColor: 2 } };
  const print = { speakerId: 'ada', slot: 2, speakerLabel: 'Ada', speakerColor: 1, segmentText: null, duration: 9 };
  async function card(answers: Record<string, unknown>) {
    const r = meetingPage({ db_find_speakers: [{ id: 'bob', label: 'Bob', color: 2 }], ...answers });
    render(r.wrap(<SpeakerReviewSection meetingId="m1" />));
    await act(settle);
    return r;
  }

  it('says everyone is matched when there is nothing to ask', async () => {
    await card({ db_meeting_voices: { clips: [], prints: [] } });
    expect(await screen.findByText('Everyone in this meeting is matched.')).toBeTruthy();
  });

  it('identifies a clip with reviewed true only after it was played', async () => {
    const r = await card({ db_meeting_voices: { clips: [clip], prints: [] }, audio_playback_play_candidate: { seq: 1, duration: 4, playbackPosition: 0 } });
    fireEvent.click(await screen.findByText('Yes'));
    fireEvent.click(screen.getByRole('button', { name: 'Play unmatched clip, 4s' }));
    await act(settle);
    expect(r.callsOf('audio_playback_play_candidate')).toEqual([{ token: 1001, segmentId: 'c1', startFraction: 0 }]);
    fireEvent.click(screen.getByText('Yes'));
    await act(settle);
    expect(r.callsOf('db_identify_unassigned_clip').map((a) => a.reviewed)).toEqual([false, true]);
    expect(r.callsOf('audio_playback_stop')).toEqual([{ token: 1001 }]);
  });

  it('names a clip through the palette and dismisses one as mixed', async () => {
    const r = await card({ db_meeting_voices: { clips: [clip], prints: [] }, db_rank_speakers_for_segment: { speakers: [], basis: 'references', removedSpeakerIds: [] } });
    fireEvent.click(await screen.findByText('Someone else'));
    expect(screen.getByPlaceholderText('Search or name a person…')).toBeTruthy();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Cleo' } });
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    await act(settle);
    expect(r.callsOf('db_create_speaker_and_identify_clip')).toEqual([{ label: 'Cleo', segmentId: 'c1', reviewed: false }]);
    fireEvent.click(screen.getByText('Not sure'));
    fireEvent.click(screen.getByText('Multiple people at once'));
    await act(settle);
    expect(r.callsOf('db_dismiss_unassigned_clip')).toEqual([{ segmentId: 'c1', verdict: 'mixed' }]);
  });

  it('"Not them" removes the print and says so; a failed confirm enables the buttons again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const r = await card({ db_meeting_voices: { clips: [], prints: [print] }, db_mark_voice_ref_reviewed: refusal('busy'), db_delete_voice_reference: null });
    expect(await screen.findByText('Is this Ada?')).toBeTruthy();
    expect(screen.getByText('New voice print')).toBeTruthy();
    fireEvent.click(screen.getByText('Yes'));
    await act(settle);
    expect(error).toHaveBeenCalledWith('[confirm print] mark reviewed failed:', 'busy');
    expect((screen.getByText('Not them') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByText('Not them'));
    await act(settle);
    expect(r.callsOf('db_delete_voice_reference')).toEqual([{ speakerId: 'ada', slot: 2 }]);
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([['Voice print removed', "vorma won't use that sample."]]);
  });
});
