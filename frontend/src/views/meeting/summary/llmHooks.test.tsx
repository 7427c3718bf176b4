import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { settle } from '../../../stores/testing/fakeBackend';
import { meetingPage } from '../testing/meetingPage';
import { useLlmStreaming } from './useLlmStreaming';
import { useWaitReason } from './useWaitReason';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('useLlmStreaming', () => {
  it('follows the runs of its meeting', async () => {
    const r = meetingPage({ llm_get_in_flight_content: null }, { live: {} });
    const { result } = renderHook(() => useLlmStreaming('m1'), { wrapper: r.wrapper });
    await act(settle);
    expect(result.current).toBe(false);
    act(() => r.emit('llm:started', { meetingId: 'm1', metadataOnly: true }));
    expect(result.current).toBe(true);
    act(() => r.emit('llm:complete', { meetingId: 'm1' }));
    expect(result.current).toBe(false);
    act(() => r.emit('llm:token', { meetingId: 'm1', token: 'late' }));
    expect(result.current).toBe(false);
    act(() => r.emit('llm:auto-summarize-started', 'm2'));
    expect(result.current).toBe(false);
  });

  it('an in-flight answer lights it unless a run ended first', async () => {
    let release!: (v: unknown) => void;
    const r = meetingPage({ llm_get_in_flight_content: () => new Promise((done) => (release = done)) }, { live: {} });
    const { result } = renderHook(() => useLlmStreaming('m1'), { wrapper: r.wrapper });
    await act(settle);
    act(() => r.emit('llm:cancelled', { meetingId: 'm1' }));
    await act(async () => {
      release('partial');
      await settle();
    });
    expect(result.current).toBe(false);
  });

  it('logs a failed in-flight read as a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = meetingPage({ llm_get_in_flight_content: new Error('llm_get_in_flight_content is not available in this build yet') }, { live: {} });
    renderHook(() => useLlmStreaming('m1'), { wrapper: r.wrapper });
    await act(settle);
    expect(warn).toHaveBeenCalledWith('[useLlmStreaming] getInFlightContent failed', expect.any(Error));
  });
});

describe('useWaitReason', () => {
  it('reports call and schedule waits, never a wait behind another summary', async () => {
    const answers: Record<string, unknown> = { llm_is_summary_queued: 'summary' };
    const r = meetingPage(answers, { live: {} });
    const { result } = renderHook(() => useWaitReason('m1'), { wrapper: r.wrapper });
    await act(settle);
    expect(result.current).toBeNull();
    act(() => r.emit('llm:summary-queued', { meetingId: 'm1', reason: 'onCall' }));
    expect(result.current).toBe('onCall');
    answers.llm_is_summary_queued = null;
    await act(async () => {
      r.emit('llm:complete', { meetingId: 'm1' });
      await settle();
    });
    expect(result.current).toBeNull();
    expect(r.callsOf('llm_is_summary_queued')).toHaveLength(2);
  });

  it('logs a failed ask as a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const r = meetingPage({ llm_is_summary_queued: new Error('nope') }, { live: {} });
    renderHook(() => useWaitReason('m1'), { wrapper: r.wrapper });
    await act(settle);
    expect(warn).toHaveBeenCalledWith('[useWaitReason] isSummaryQueued failed', expect.any(Error));
  });
});
