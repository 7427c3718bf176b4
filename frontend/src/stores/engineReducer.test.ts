// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  engineReducer,
  initialEngineState,
  type EngineAction,
  type EngineState,
  type LiveSegment,
} from './engineReducer';

const seg = (id: string, over: Partial<LiveSegment> = {}): LiveSegment => ({
  id,
  source: 'mic',
  state: 'committed',
  text: `line ${id}`,
  startTime: 1,
  endTime: 2,
  speakerId: null,
  speakerLabel: null,
  speakerColor: null,
  assignmentKind: null,
  manualAssignment: false,
  confidence: null,
  runnerUp: null,
  wordTimings: null,
  ...over,
});

const withSegments = (...segments: LiveSegment[]): EngineState => ({ ...initialEngineState, segments });
const run = (state: EngineState, ...actions: EngineAction[]) => actions.reduce(engineReducer, state);

const utter = (id: string, over: Record<string, unknown> = {}): EngineAction => ({
  type: 'utterance',
  utterance: { id, source: 'mic', state: 'pending', text: 'hello', startTime: 3, ...over },
});

const ada = { speakerId: 'spk-ada', speakerLabel: 'Ada', speakerColor: 3, kind: 'auto', confidence: 0.9, runnerUp: null };

describe('utterances', () => {
  it('a committed blank utterance removes the pending segment of that id', () => {
    const s = withSegments(seg('a', { state: 'pending' }), seg('b'));
    const next = engineReducer(s, utter('a', { state: 'committed', text: '  \n ' }));
    expect(next.segments.map((x) => x.id)).toEqual(['b']);
    // No segment of that id: nothing changes.
    expect(engineReducer(s, utter('zz', { state: 'committed', text: ' ' }))).toBe(s);
  });

  it('appends unknown ids; the end time falls back to the start time', () => {
    const next = engineReducer(initialEngineState, utter('a', { wordTimings: [{ w: 'hello' }] }));
    expect(next.segments).toHaveLength(1);
    expect(next.segments[0]).toMatchObject({ id: 'a', endTime: 3, wordTimings: '[{"w":"hello"}]' });
  });

  it('a pending update without a speaker keeps the speaker shown', () => {
    const s = run(initialEngineState, utter('a', { speaker: ada }), utter('a', { text: 'hello there' }));
    expect(s.segments[0]).toMatchObject({ text: 'hello there', speakerId: 'spk-ada', speakerLabel: 'Ada', confidence: 0.9 });
    // A committed update without a speaker does clear it.
    const c = engineReducer(s, utter('a', { state: 'committed' }));
    expect(c.segments[0]!.speakerId).toBeNull();
  });

  it('a manual assignment survives every later update, and annotations carry over', () => {
    const s = withSegments(
      seg('a', {
        state: 'pending',
        speakerId: 'spk-me',
        speakerLabel: 'Me',
        assignmentKind: 'manual',
        manualAssignment: true,
        important: true,
        redacted: false,
      }),
    );
    const next = run(s, utter('a', { speaker: ada }), utter('a', { state: 'committed', text: 'final' }));
    expect(next.segments[0]).toMatchObject({
      text: 'final',
      state: 'committed',
      speakerId: 'spk-me',
      manualAssignment: true,
      important: true,
      redacted: false,
    });
  });
});

describe('sessions', () => {
  const s = withSegments(seg('a'), seg('b', { state: 'pending' }));

  it('a resumed session keeps the segments, a new one empties them', () => {
    const resumed = engineReducer(s, { type: 'sessionStarted', meetingId: 'm1', startedAt: 10, isResume: true });
    expect(resumed.segments).toHaveLength(2);
    expect(resumed).toMatchObject({ isSessionActive: true, activeMeetingId: 'm1', sessionStartedAt: 10 });
    const fresh = engineReducer(s, { type: 'sessionStarted', meetingId: 'm1', startedAt: null, isResume: false });
    expect(fresh.segments).toEqual([]);
  });

  it('a stop keeps only committed segments and records the outcome', () => {
    const stopped = engineReducer(
      { ...s, isSessionActive: true, activeMeetingId: 'm1' },
      { type: 'sessionStopped', meetingId: 'm1' },
    );
    expect(stopped.segments.map((x) => x.id)).toEqual(['a']);
    expect(stopped.lastSessionOutcome).toEqual({ meetingId: 'm1', discarded: false, isImport: false });
    expect(engineReducer(s, { type: 'sessionStopped', meetingId: null }).lastSessionOutcome).toBeNull();
  });

  it('loaded segments go before the live ones, only when new', () => {
    const next = engineReducer(s, { type: 'segmentsLoaded', segments: [seg('x'), seg('a')] });
    expect(next.segments.map((x) => x.id)).toEqual(['x', 'a', 'b']);
    expect(engineReducer(s, { type: 'segmentsLoaded', segments: [seg('a')] })).toBe(s);
  });

  it('models ready clears warnings and errors; a restart forgets the models', () => {
    const broken = run(
      initialEngineState,
      { type: 'modelProgress', model: 'asr', phase: 'loading', progress: 0.5 },
      { type: 'modelProgress', model: 'vad', phase: 'loading', progress: 0.1 },
      { type: 'modelProgress', model: 'asr', phase: 'ready', progress: 1 },
      { type: 'healthWarning', warning: { kind: 'x' } },
      { type: 'error', message: 'boom', kind: 'modelLoad' },
    );
    expect(broken.modelStatuses).toEqual([
      { model: 'asr', phase: 'ready', progress: 1 },
      { model: 'vad', phase: 'loading', progress: 0.1 },
    ]);
    const ready = engineReducer(broken, { type: 'modelsReady' });
    expect(ready).toMatchObject({ modelsReady: true, healthWarnings: [], error: null, errorKind: null });
    expect(engineReducer(ready, { type: 'engineRestarting' })).toMatchObject({ modelsReady: false, modelStatuses: [] });
  });
});

describe('import batch', () => {
  const batch = { position: 1, total: 3, waiting: null, queued: [{ id: 'q1', title: 'One' }], extra: 1 };
  it.each([
    ['equal in every compared field', { ...batch, extra: 2 }, false],
    ['another position', { ...batch, position: 2 }, true],
    ['another queued title', { ...batch, queued: [{ id: 'q1', title: 'Uno' }] }, true],
    ['null', null, true],
  ])('a batch %s replaces: %s', (_, incoming, replaces) => {
    const s = { ...initialEngineState, importBatch: batch };
    expect(engineReducer(s, { type: 'importBatch', batch: incoming }) !== s).toBe(replaces);
  });
  it('null over null changes nothing', () => {
    expect(engineReducer(initialEngineState, { type: 'importBatch', batch: null })).toBe(initialEngineState);
  });
});

describe('speaker edits', () => {
  const s = withSegments(
    seg('a', { speakerId: 'spk-1', speakerLabel: 'One', confidence: 0.7 }),
    seg('b', { speakerId: 'spk-2', speakerLabel: 'Two', manualAssignment: true, assignmentKind: 'manual' }),
    seg('c'),
  );

  it('a batch assigns and unassigns, and unaffected batches change nothing', () => {
    const next = engineReducer(s, {
      type: 'speakerBatchAssigned',
      assignments: [{ segmentId: 'c', speakerId: 'spk-3', speakerLabel: 'Three', assignmentKind: 'manual' }],
      unassignments: ['b'],
    });
    expect(next.segments[2]).toMatchObject({ speakerId: 'spk-3', speakerLabel: 'Three', manualAssignment: true });
    expect(next.segments[1]).toMatchObject({ speakerId: null, speakerLabel: null, manualAssignment: false });
    expect(
      engineReducer(s, { type: 'speakerBatchAssigned', assignments: [{ segmentId: 'zz', speakerId: 'x', speakerLabel: null }], unassignments: ['yy'] }),
    ).toBe(s);
  });

  it('reassigning moves every line of a speaker, or clears them', () => {
    const moved = engineReducer(s, { type: 'speakerReassigned', from: 'spk-1', to: 'spk-9', label: 'Nine' });
    expect(moved.segments[0]).toMatchObject({ speakerId: 'spk-9', speakerLabel: 'Nine', confidence: null });
    const cleared = engineReducer(s, { type: 'speakerReassigned', from: 'spk-1', to: null, label: null });
    expect(cleared.segments[0]!.speakerId).toBeNull();
    const renamed = engineReducer(s, { type: 'speakerRenamed', speakerId: 'spk-2', label: 'Deux' });
    expect(renamed.segments[1]!.speakerLabel).toBe('Deux');
  });

  it('local edits: insert after an id (no change if absent), patch, delete', () => {
    const ins = engineReducer(s, { type: 'segmentInserted', afterId: 'a', segment: seg('n') });
    expect(ins.segments.map((x) => x.id)).toEqual(['a', 'n', 'b', 'c']);
    expect(engineReducer(s, { type: 'segmentInserted', afterId: 'zz', segment: seg('n') })).toBe(s);
    const patched = engineReducer(s, { type: 'segmentPatched', id: 'c', patch: { text: 'fixed', important: true } });
    expect(patched.segments[2]).toMatchObject({ text: 'fixed', important: true });
    // Only the patched line is a new object; an unknown id changes nothing.
    expect(patched.segments.slice(0, 2)).toEqual(s.segments.slice(0, 2));
    patched.segments.slice(0, 2).forEach((x, i) => expect(x).toBe(s.segments[i]));
    expect(engineReducer(s, { type: 'segmentPatched', id: 'zz', patch: { text: 'x' } })).toBe(s);
    expect(engineReducer(s, { type: 'speakerUnassigned', segmentId: 'zz' })).toBe(s);
    expect(engineReducer(s, { type: 'segmentDeleted', id: 'b' }).segments.map((x) => x.id)).toEqual(['a', 'c']);
  });
});

describe('finding a line by id', () => {
  // What a walk over every line gives: the same step on a copy of the list, which carries nothing over from earlier lists.
  const walked = (state: EngineState, action: EngineAction) => engineReducer({ ...state, segments: state.segments.slice() }, action);
  const utterance = (id: string, state: 'pending' | 'committed', text = `words of ${id}`) =>
    ({ type: 'utterance', utterance: { id, state, text, source: 'mic', startTime: 5 } }) as EngineAction;

  it('answers what a walk gives through a run of live changes, lines held twice included', () => {
    const steps: [string, EngineAction][] = [
      ['a token on the pending line', { type: 'segmentPatched', id: 'c', patch: { text: 'so we' } }],
      ['the pending line commits', { type: 'segmentPatched', id: 'c', patch: { state: 'committed' } }],
      ['a line arrives after it', { type: 'segmentInserted', afterId: 'c', segment: seg('d', { state: 'pending' }) }],
      ['an utterance grows the new line', utterance('d', 'pending')],
      ['an utterance brings a new line', utterance('e', 'pending')],
      ['a line is inserted in the middle', { type: 'segmentInserted', afterId: 'a', segment: seg('a2') }],
      ['the line after it is patched', { type: 'segmentPatched', id: 'b', patch: { text: 'fixed' } }],
      ['a speaker is assigned', { type: 'speakerBatchAssigned', assignments: [{ segmentId: 'e', speakerId: 'sp', speakerLabel: 'Ann' }], unassignments: [] }],
      ['the assigned line loses its speaker', { type: 'speakerUnassigned', segmentId: 'e' }],
      ['a blank commit removes a line', utterance('d', 'committed', ' ')],
      ['the last line is patched', { type: 'segmentPatched', id: 'e', patch: { text: 'after removal' } }],
      ['a line is deleted', { type: 'segmentDeleted', id: 'a2' }],
      ['a line held twice arrives at the end', { type: 'segmentInserted', afterId: 'e', segment: seg('b') }],
      ['a patch of it', { type: 'segmentPatched', id: 'b', patch: { text: 'both copies' } }],
      ['an utterance for it', utterance('b', 'pending')],
      ['lines load before the live ones', { type: 'segmentsLoaded', segments: [seg('x'), seg('x', { text: 'again' })] }],
      ['a patch of a line held twice', { type: 'segmentPatched', id: 'x', patch: { important: true } }],
      ['an unknown id', { type: 'segmentPatched', id: 'nobody', patch: { text: 'lost' } }],
    ];
    let state = withSegments(seg('a'), seg('b'), seg('c', { state: 'pending' }));
    for (const [name, action] of steps) {
      const expected = walked(state, action);
      state = engineReducer(state, action);
      expect(state.segments, name).toEqual(expected.segments);
    }
    expect(state.segments.filter((s) => s.id === 'x').map((s) => s.important)).toEqual([true, true]);
    expect(state.segments.filter((s) => s.id === 'b').map((s) => s.text)).toEqual(['words of b', 'both copies']);
  });

  it('answers each of two lists made from one list for its own lines', () => {
    const base = engineReducer(withSegments(seg('a'), seg('b')), { type: 'segmentPatched', id: 'a', patch: { text: 'seen' } });
    const left = engineReducer(base, { type: 'segmentInserted', afterId: 'b', segment: seg('l') });
    const right = engineReducer(base, { type: 'segmentInserted', afterId: 'b', segment: seg('r') });
    const rightThenLeft = engineReducer(right, { type: 'segmentInserted', afterId: 'r', segment: seg('l') });
    for (const [state, id] of [[left, 'r'], [right, 'l'], [base, 'l'], [rightThenLeft, 'l'], [left, 'l']] as const) {
      const action: EngineAction = { type: 'segmentPatched', id, patch: { text: 'patched' } };
      expect(engineReducer(state, action).segments).toEqual(walked(state, action).segments);
    }
  });
});
