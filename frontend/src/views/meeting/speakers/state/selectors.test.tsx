import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { initialEngineState } from '../../../../stores/engineReducer';
import { segmentFromUtterance, useEngineStore, type EngineAction } from '../../../../stores/engineStore';
import { useSpeakingNow } from './selectors';

afterEach(() => {
  cleanup();
  useEngineStore.setState({ ...initialEngineState });
});

const dispatch = (action: EngineAction) => useEngineStore.getState().dispatch(action);
const line = (id: string, state: 'pending' | 'committed', speakerId: string | null) => ({
  ...segmentFromUtterance({ id, source: 'microphone', state, text: id, startTime: 0, endTime: 1 }),
  speakerId,
});
// What the people speaking now are, worked out from every line at once.
const expected = () =>
  new Set(useEngineStore.getState().segments.filter((s) => s.state === 'pending' && s.speakerId).map((s) => s.speakerId as string));

describe('the people speaking now', () => {
  it('follow the pending lines through arrivals, commits, tokens and edits anywhere in the list', () => {
    useEngineStore.setState({
      isSessionActive: true,
      segments: [line('a', 'committed', 'ann'), line('b', 'pending', 'bob'), line('c', 'committed', null), line('d', 'pending', 'cy')],
    });
    const { result } = renderHook(() => useSpeakingNow(true));
    const steps: EngineAction[] = [
      { type: 'segmentInserted', afterId: 'd', segment: line('e', 'pending', 'dee') },
      { type: 'segmentPatched', id: 'd', patch: { state: 'committed' } },
      { type: 'segmentPatched', id: 'e', patch: { text: 'and then' } },
      // A line far from the end changes: its speaker, then its state.
      { type: 'segmentPatched', id: 'b', patch: { speakerId: 'bea' } },
      { type: 'segmentPatched', id: 'a', patch: { state: 'pending' } },
      { type: 'segmentPatched', id: 'b', patch: { state: 'committed' } },
    ];
    expect(result.current).toEqual(expected());
    for (const step of steps) {
      act(() => dispatch(step));
      expect(result.current).toEqual(expected());
    }
    expect(result.current).toEqual(new Set(['ann', 'dee']));
  });

  it('name nobody outside a session or when not asked', () => {
    useEngineStore.setState({ isSessionActive: true, segments: [line('a', 'pending', 'ann')] });
    expect(renderHook(() => useSpeakingNow(false)).result.current.size).toBe(0);
    const { result } = renderHook(() => useSpeakingNow(true));
    expect(result.current).toEqual(new Set(['ann']));
    act(() => useEngineStore.setState({ isSessionActive: false }));
    expect(result.current.size).toBe(0);
  });
});
