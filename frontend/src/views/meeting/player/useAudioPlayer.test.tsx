import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { usePlaybackStore } from '../../../stores/playbackStore';
import { MISSING_RETRY_MS, useAudioPlayer } from './useAudioPlayer';
import { type Answer, meetingPage } from '../testing/meetingPage';

const flush = () => act(async () => {});

/** The loads answer from a list, one per call (the last repeats). */
function loads(...answers: (object | string)[]): Answer {
  let i = 0;
  return ({ token }) => {
    const a = answers[Math.min(i++, answers.length - 1)]!;
    if (typeof a === 'string') throw a;
    return { token, ...a };
  };
}

const loaded = { loaded: true, playing: false, duration: 60, seq: 10, meetingPosition: 4 };

function setup(answers: Record<string, Answer> = {}, flag: { initialHasAudio?: boolean } = { initialHasAudio: true }) {
  const { initialHasAudio } = flag;
  const page = meetingPage({
    audio_playback_load_meeting: loads(loaded),
    audio_has_audio: () => true,
    audio_playback_play: () => null,
    audio_playback_pause: () => null,
    audio_playback_stop: () => null,
    audio_playback_cancel: () => null,
    audio_playback_seek: () => null,
    audio_playback_seek_meeting_time: () => null,
    ...answers,
  });
  const hook = renderHook(({ id }: { id: string | null }) => useAudioPlayer(id, initialHasAudio), {
    wrapper: page.wrapper,
    initialProps: { id: 'm1' },
  });
  return { page, hook, state: () => hook.result.current.state, controls: () => hook.result.current.controls };
}

const lastToken = (page: ReturnType<typeof meetingPage>) =>
  page.callsOf('audio_playback_load_meeting').at(-1)!.token as number;

beforeEach(() => usePlaybackStore.setState({ meetingTime: 0, activeSegmentId: null, segments: [] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('loading and ownership', () => {
  it('loads under a fresh token and takes the answer as its state and position', async () => {
    const { page, state } = setup();
    await flush();
    expect(page.callsOf('audio_playback_load_meeting')).toEqual([{ token: 1001, meetingId: 'm1' }]);
    expect(state()).toEqual({ hasAudio: true, isLoaded: true, isProcessing: false, isPlaying: false, duration: 60 });
    expect(usePlaybackStore.getState().meetingTime).toBe(4);
  });

  it('drops events with a sequence at or below the highest seen', async () => {
    const { page, state } = setup();
    await flush();
    const token = lastToken(page);
    act(() => page.emit('playback:state', { token, seq: 9, playing: true, meetingPosition: 30 }));
    act(() => page.emit('playback:position', { token, seq: 10, playing: true, meetingPosition: 30 }));
    expect(state().isPlaying).toBe(false);
    expect(usePlaybackStore.getState().meetingTime).toBe(4);
    act(() => page.emit('playback:position', { token, seq: 11, playing: true, duration: 61, meetingPosition: 30 }));
    expect(state()).toMatchObject({ isPlaying: true, duration: 61 });
    expect(usePlaybackStore.getState().meetingTime).toBe(30);
  });

  it('keeps the same state object when nothing it shows changed', async () => {
    const { page, state } = setup();
    await flush();
    const before = state();
    act(() => page.emit('playback:position', { token: lastToken(page), seq: 11, loaded: true, playing: false, duration: 60, meetingPosition: 5 }));
    expect(state()).toBe(before);
    expect(usePlaybackStore.getState().meetingTime).toBe(5);
  });

  it('is superseded by another token and loads again before the next play', async () => {
    const { page, state, controls } = setup();
    await flush();
    const token = lastToken(page);
    act(() => page.emit('playback:state', { token, seq: 11, playing: true, meetingPosition: 8 }));
    act(() => page.emit('playback:state', { token: 5000, seq: 12, playing: true, meetingPosition: 1 }));
    expect(state().isPlaying).toBe(false);
    expect(usePlaybackStore.getState().meetingTime).toBe(8);
    // No longer the owner: its own token's later events are ignored too.
    act(() => page.emit('playback:state', { token, seq: 13, playing: true, meetingPosition: 9 }));
    expect(state().isPlaying).toBe(false);

    controls().play();
    await flush();
    const reloadToken = lastToken(page);
    expect(reloadToken).toBeGreaterThan(token);
    expect(page.callsOf('audio_playback_play')).toEqual([{ token: reloadToken }]);
  });

  it('a late answer of an older load does not take the player back from a newer one', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const { page, state, controls } = setup({
      audio_playback_load_meeting: () => new Promise((r) => answers.push(r)),
    });
    await flush();
    controls().play();
    await flush();
    const [first, second] = page.callsOf('audio_playback_load_meeting').map((a) => a.token as number);
    answers[1]!({ token: second, ...loaded, seq: 20 });
    await flush();
    expect(page.callsOf('audio_playback_play')).toEqual([{ token: second }]);
    answers[0]!({ token: first, ...loaded, duration: 5, seq: 30 });
    await flush();
    expect(state().duration).toBe(60);
    act(() => page.emit('playback:state', { token: second, seq: 31, playing: true }));
    expect(state().isPlaying).toBe(true);
  });

  it('a failed reload before a control drops the control', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page, controls } = setup({ audio_playback_load_meeting: loads(loaded, 'device busy') });
    await flush();
    act(() => page.emit('playback:state', { token: 5000, seq: 11 }));
    controls().seek(12);
    await flush();
    expect(page.callsOf('audio_playback_seek')).toEqual([]);
    expect(error).toHaveBeenCalledWith('[useAudioPlayer] reload before control failed:', 'device busy');
  });

  it('playback:ended of its own token stops and puts the playhead at 0', async () => {
    const { page, state } = setup();
    await flush();
    const token = lastToken(page);
    act(() => page.emit('playback:state', { token, seq: 11, playing: true, meetingPosition: 40 }));
    act(() => page.emit('playback:ended', { token, seq: 12 }));
    expect(state().isPlaying).toBe(false);
    expect(usePlaybackStore.getState().meetingTime).toBe(0);
  });

  it('abandoning on a meeting change cancels a pending load and stops an owned one', async () => {
    const release = new Map<unknown, (v: unknown) => void>();
    const { page, hook } = setup({
      audio_playback_load_meeting: ({ token, meetingId }) =>
        meetingId === 'm1' ? { token, ...loaded } : new Promise((r) => release.set(meetingId, r)),
    });
    await flush();
    const first = lastToken(page);
    hook.rerender({ id: 'm2' });
    await flush();
    expect(page.callsOf('audio_playback_stop')).toEqual([{ token: first }]);
    const second = lastToken(page);
    hook.rerender({ id: 'm3' });
    expect(page.callsOf('audio_playback_cancel')).toEqual([{ token: second }]);
    // The late answer of the abandoned load is discarded.
    release.get('m2')!({ token: second, loaded: true, duration: 99, seq: 50 });
    await flush();
    expect(hook.result.current.state.duration).not.toBe(99);
    expect(usePlaybackStore.getState().meetingTime).toBe(0);
  });
});

describe('refused loads and audio events', () => {
  it('"processing" shows processing until audio:processed reloads it', async () => {
    const { page, state } = setup({
      audio_playback_load_meeting: loads('audio is still processing', loaded),
    });
    await flush();
    expect(state()).toMatchObject({ isProcessing: true, isLoaded: false });
    act(() => page.emit('audio:processed', 'other-meeting'));
    await flush();
    expect(state().isProcessing).toBe(true);
    act(() => page.emit('audio:processed', 'm1'));
    await flush();
    expect(state()).toMatchObject({ isProcessing: false, isLoaded: true });
  });

  it('"missing" retries once after 3 s, then there is no audio', async () => {
    vi.useFakeTimers();
    const { page, state } = setup({ audio_playback_load_meeting: loads('audio file missing') });
    await flush();
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(MISSING_RETRY_MS - 1));
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(10 * MISSING_RETRY_MS));
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(2);
    expect(state().hasAudio).toBe(false);
  });

  it('"superseded" is silent, anything else is logged', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    setup({ audio_playback_load_meeting: loads('load superseded') });
    await flush();
    expect(error).not.toHaveBeenCalled();
    cleanup();
    setup({ audio_playback_load_meeting: loads('decoder crashed') });
    await flush();
    expect(error).toHaveBeenCalledWith('[useAudioPlayer] load failed:', 'decoder crashed');
  });

  it('audio:deleted clears the flag, resets the playhead and asks again', async () => {
    const { page, state } = setup({ audio_has_audio: () => false, audio_playback_load_meeting: loads(loaded, 'audio missing') });
    await flush();
    expect(usePlaybackStore.getState().meetingTime).toBe(4);
    act(() => page.emit('audio:deleted', 'm1'));
    await flush();
    expect(state()).toMatchObject({ hasAudio: false, isLoaded: false });
    expect(usePlaybackStore.getState().meetingTime).toBe(0);
    expect(page.callsOf('audio_has_audio')).toEqual([{ meetingId: 'm1' }]);
  });

  it('audio:available reloads only while nothing is loaded', async () => {
    const { page } = setup({ audio_playback_load_meeting: loads('still processing', loaded) });
    await flush();
    act(() => page.emit('audio:available', { meetingId: 'm1' }));
    await flush();
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(2);
    act(() => page.emit('audio:available', 'm1'));
    await flush();
    expect(page.callsOf('audio_playback_load_meeting')).toHaveLength(2);
  });

  it('without a flag from the view asks audio_has_audio; a failure means no audio', async () => {
    const { state } = setup({ audio_has_audio: () => Promise.reject('db closed') }, {});
    await flush();
    expect(state().hasAudio).toBe(false);
  });
});

describe('controls', () => {
  it('seekToSegment seeks in meeting time and then plays', async () => {
    const { page, controls } = setup();
    await flush();
    controls().seekToSegment(42);
    await flush();
    const token = lastToken(page);
    expect(page.callsOf('audio_playback_seek_meeting_time')).toEqual([{ token, meetingSeconds: 42 }]);
    expect(page.callsOf('audio_playback_play')).toEqual([{ token }]);
  });

  it('seekToSegment does not play when the seek failed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page, controls } = setup({ audio_playback_seek_meeting_time: () => Promise.reject('no') });
    await flush();
    controls().seekToSegment(42);
    await flush();
    expect(page.callsOf('audio_playback_play')).toEqual([]);
    expect(error).toHaveBeenCalledWith('[useAudioPlayer] seek before play failed:', 'no');
  });

  it('toggle pauses while playing; stop moves the playhead to 0', async () => {
    const { page, controls } = setup();
    await flush();
    const token = lastToken(page);
    act(() => page.emit('playback:state', { token, seq: 11, playing: true, meetingPosition: 20 }));
    controls().toggle();
    expect(page.callsOf('audio_playback_pause')).toEqual([{ token }]);
    controls().stop();
    expect(page.callsOf('audio_playback_stop')).toEqual([{ token }]);
    expect(usePlaybackStore.getState().meetingTime).toBe(0);
  });

  it('seek sends playback seconds and a control after unmount is dropped', async () => {
    const { page, controls, hook } = setup();
    await flush();
    controls().seek(7);
    await flush();
    expect(page.callsOf('audio_playback_seek')).toEqual([{ token: lastToken(page), playbackSeconds: 7 }]);
    const later = controls();
    hook.unmount();
    later.play();
    await flush();
    expect(page.callsOf('audio_playback_play')).toEqual([]);
  });
});
