// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../../stores/testing/fakeBackend';
import { deferred, meetingPage } from '../testing/meetingPage';
import { SummaryStream, unseenTail, type SummarySnapshot, type SummaryStreamState } from './summaryStream';

const saved = (content: string, extra: object = {}) => ({
  content,
  generatedByProfileName: 'Built-in',
  generatedByPromptName: null,
  createdAt: 100,
  cutOff: false,
  ...extra,
});
const snap = (fields: Partial<SummarySnapshot>): SummarySnapshot => ({ inFlight: null, saved: null, queued: null, ...fields });

/** A stream over a scripted back end whose snapshot answers are handed out one by one. */
function streamRig(options: { canGenerate?: boolean; summarize?: unknown } = {}) {
  const snapshots: ReturnType<typeof deferred<unknown>>[] = [];
  const r = meetingPage({
    llm_summary_snapshot: () => {
      const d = deferred<unknown>();
      snapshots.push(d);
      return d.promise;
    },
    llm_summarize: options.summarize ?? null,
    llm_cancel: null,
  });
  const states: SummaryStreamState[] = [];
  const cached: SummarySnapshot[] = [];
  const stream = new SummaryStream('m1', {
    llm: r.bridge.llm,
    cache: (s) => cached.push(s),
    onChange: (s) => states.push(s),
    canGenerate: () => options.canGenerate ?? true,
  });
  stream.start();
  const emit = (event: string, payload: object | string = {}) =>
    r.emit(event, typeof payload === 'string' ? payload : { meetingId: 'm1', ...payload });
  const answer = async (value: unknown, index = snapshots.length - 1) => {
    await settle();
    snapshots[index]!.resolve(value);
    await settle();
  };
  const fail = async (error: unknown, index = snapshots.length - 1) => {
    await settle();
    snapshots[index]!.reject(error);
    await settle();
  };
  return { ...r, stream, states, cached, emit, answer, fail, now: () => stream.current };
}

afterEach(() => vi.restoreAllMocks());

describe('unseenTail', () => {
  it.each([
    ['the queue began before the text was read', 'Hello wor', 'world', 'ld'],
    ['the queue began after', 'Hello wor', 'ld!', 'ld!'],
    ['the queue holds the whole stream', 'Hello wor', 'Hello world', 'ld'],
    ['nothing queued', 'Hello', '', ''],
  ])('%s', (_name, inFlight, queued, tail) => {
    expect(unseenTail(inFlight, queued)).toBe(tail);
  });
});

describe('the first load', () => {
  it('continues a run in flight with the tokens that arrived meanwhile, repeating none', async () => {
    const s = streamRig();
    await settle();
    s.emit('llm:token', { token: 'wor' });
    s.emit('llm:token', { token: 'ld' });
    await s.answer(snap({ inFlight: 'Hello wor' }));
    expect(s.now()).toMatchObject({ phase: 'streaming', answer: 'Hello world' });
    s.emit('llm:token', { token: '!' });
    expect(s.now().answer).toBe('Hello world!');
  });

  it.each([
    ['a saved summary', snap({ saved: saved('<think>why</think>\n# Notes') }), { phase: 'complete', thinking: 'why', answer: '# Notes' }],
    ['a queued summary', snap({ queued: 'onCall' }), { phase: 'queued', reason: 'onCall' }],
    ['nothing', snap({}), { phase: 'idle' }],
  ])('shows %s', async (_name, value, expected) => {
    const s = streamRig();
    await s.answer(value);
    expect(s.now()).toMatchObject(expected);
    expect(s.cached).toHaveLength(1);
  });

  it('falls back to idle when the load fails (the refusal of a missing back end included)', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = streamRig();
    await s.fail('llm_summary_snapshot is not available in this build yet');
    expect(s.now().phase).toBe('idle');
    expect(log).toHaveBeenCalledWith('[useSummaryStream] Failed to load summary:', expect.anything());
  });

  it('a run that starts during the load keeps its tokens and is not replaced by the stored summary', async () => {
    const s = streamRig();
    await settle();
    s.emit('llm:auto-summarize-started', 'm1');
    s.emit('llm:token', { token: 'New ' });
    s.emit('llm:token', { token: 'text' });
    await s.answer(snap({ saved: saved('Old') }));
    expect(s.now()).toMatchObject({ phase: 'streaming', answer: 'New text' });
  });
});

describe('runs', () => {
  it('a metadata-only run does not switch to streaming', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Kept') }));
    s.emit('llm:started', { metadataOnly: true });
    s.emit('llm:token', { token: 'title' });
    expect(s.now()).toMatchObject({ phase: 'complete', answer: 'Kept' });
  });

  it('streams, then shows what was saved with the streamed thinking kept in front', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.stream.generate({ profileId: 'p1', promptId: null });
    expect(s.callsOf('llm_summarize')).toEqual([{ meetingId: 'm1', profileId: 'p1', promptId: undefined, persistRecipe: true }]);
    for (const token of ['<th', 'ink>plan', '</think>', '# Sum']) s.emit('llm:token', { token });
    expect(s.now()).toMatchObject({ phase: 'streaming', thinking: 'plan', answer: '# Sum' });
    s.emit('llm:complete');
    await s.answer(snap({ saved: saved('# Summary', { cutOff: true }) }));
    expect(s.now()).toMatchObject({ phase: 'complete', thinking: 'plan', answer: '# Summary' });
    expect(s.now().provenance).toEqual({ profileName: 'Built-in', promptName: null, createdAt: 100, cutOff: true });
    expect(s.stream.knows('<think>plan</think># Summary')).toBe(true);
  });

  it('does nothing when no model resolves and the recipe names none', async () => {
    const s = streamRig({ canGenerate: false });
    await s.answer(snap({}));
    s.stream.generate({ profileId: null, promptId: null });
    expect(s.now().phase).toBe('idle');
    expect(s.callsOf('llm_summarize')).toEqual([]);
  });

  it('shows a failed request as an error with its text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = streamRig({ summarize: new Error('No API key') });
    await s.answer(snap({}));
    s.stream.generate({ profileId: 'p1', promptId: null });
    await settle();
    expect(s.now()).toMatchObject({ phase: 'error', error: 'No API key' });
  });

  it('shows a model error verbatim', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:auto-summarize-started', 'm1');
    s.emit('llm:error', { error: 'context window exceeded' });
    expect(s.now()).toMatchObject({ phase: 'error', error: 'context window exceeded' });
  });

  it.each([
    ['with a saved summary shows it as complete', snap({ saved: saved('Stored') }), 'complete'],
    ['without one becomes idle', snap({}), 'idle'],
  ])('stopping %s', async (_name, after, phase) => {
    const s = streamRig();
    await s.answer(snap({}));
    s.stream.generate({ profileId: 'p1', promptId: null });
    s.emit('llm:token', { token: 'half' });
    s.stream.stopRun();
    expect(s.callsOf('llm_cancel')).toEqual([{ meetingId: 'm1' }]);
    await s.answer(after);
    expect(s.now().phase).toBe(phase);
  });

  it('drops a re-fetch that a newer run has overtaken', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:auto-summarize-started', 'm1');
    s.emit('llm:complete');
    s.emit('llm:auto-summarize-started', 'm1');
    s.emit('llm:token', { token: 'second' });
    await s.answer(snap({ saved: saved('first') }), 1);
    expect(s.now()).toMatchObject({ phase: 'streaming', answer: 'second' });
  });

  it('a queued notice while streaming waits; a skipped run rests', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:auto-summarize-started', 'm1');
    s.emit('llm:token', { token: 'x' });
    s.emit('llm:summary-queued', { reason: 'meetingSoon' });
    expect(s.now()).toMatchObject({ phase: 'queued', reason: 'meetingSoon', answer: '' });
    s.emit('llm:auto-summarize-skipped', { reason: 'off' });
    expect(s.now().phase).toBe('idle');
  });

  it('ignores events of other meetings', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:auto-summarize-started', 'm2');
    s.emit('llm:error', { meetingId: 'm2', error: 'x' });
    expect(s.now().phase).toBe('idle');
  });
});

describe('a failed run beside a stored summary', () => {
  const regenerate = async (s: ReturnType<typeof streamRig>) => {
    s.stream.generate({ profileId: 'p1', promptId: null });
    s.emit('llm:token', { token: 'half of a new one' });
  };
  it.each([
    ['a model error', (s: ReturnType<typeof streamRig>) => s.emit('llm:error', { error: 'context window exceeded' }), {}],
    ['a refused request', () => settle(), { summarize: new Error('context window exceeded') }],
  ])('keeps the stored summary in view after %s', async (_name, fail, options) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = streamRig(options);
    await s.answer(snap({ saved: saved('<think>why</think>Old notes') }));
    await regenerate(s);
    await fail(s);
    expect(s.now()).toMatchObject({ phase: 'error', error: 'context window exceeded', answer: '' });
    await s.answer(snap({ saved: saved('<think>why</think>Old notes') }));
    expect(s.now()).toMatchObject({ phase: 'error', besideSaved: true, thinking: 'why', answer: 'Old notes' });
    expect(s.now().provenance).toMatchObject({ profileName: 'Built-in' });
    // Its editor's echo does not reset it.
    expect(s.stream.knows('<think>why</think>Old notes')).toBe(true);
  });

  it('shows the error alone when nothing is stored', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    await regenerate(s);
    s.emit('llm:error', { error: 'down' });
    await s.answer(snap({}));
    expect(s.now()).toMatchObject({ phase: 'error', besideSaved: false, answer: '' });
  });

  it('an error heard during the first load stands beside the stored summary', async () => {
    const s = streamRig();
    await settle();
    s.emit('llm:error', { error: 'down' });
    await s.answer(snap({ saved: saved('Old notes') }));
    expect(s.now()).toMatchObject({ phase: 'error', error: 'down', besideSaved: true, answer: 'Old notes' });
  });

  it('a run started before the re-fetch answers keeps streaming', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Old notes') }));
    await regenerate(s);
    s.emit('llm:error', { error: 'down' });
    await regenerate(s);
    await s.answer(snap({ saved: saved('Old notes') }), 1);
    expect(s.now()).toMatchObject({ phase: 'streaming', besideSaved: false, answer: 'half of a new one' });
  });

  it('the stored summary deleted elsewhere leaves the error alone', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Old notes') }));
    await regenerate(s);
    s.emit('llm:error', { error: 'down' });
    await s.answer(snap({ saved: saved('Old notes') }));
    s.stream.cacheChanged(snap({}));
    expect(s.now()).toMatchObject({ phase: 'error', error: 'down', besideSaved: false, answer: '' });
    expect(s.stream.knows('Old notes')).toBe(false);
  });
});

describe('model preparation', () => {
  const progress = (status: string, extra: object = {}) => ({ meetingId: '*', progress: { status, ...extra } });

  it('moves a resting tab through downloading and awaiting the model, back to idle', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:model-progress', progress('downloading', { message: 'Fetching weights', progress: 0.42 }));
    expect(s.now()).toMatchObject({ phase: 'downloading', preparing: true, downloadMessage: 'Fetching weights', downloadFraction: 0.42 });
    s.emit('llm:model-progress', progress('complete'));
    expect(s.now()).toMatchObject({ phase: 'idle', preparing: false });
    s.emit('llm:model-progress', progress('loading'));
    expect(s.now().phase).toBe('awaiting-model');
    s.emit('llm:model-progress', progress('error'));
    expect(s.now().phase).toBe('idle');
  });

  it('never overrides a busy state', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Done') }));
    s.emit('llm:model-progress', progress('downloading', { progress: 0.1 }));
    expect(s.now()).toMatchObject({ phase: 'complete', preparing: true });
  });
});

describe('changes of the cached snapshot', () => {
  it('a summary deleted elsewhere turns the tab idle, or queued with a reason', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Shown') }));
    s.stream.cacheChanged(snap({ queued: 'afterCall' }));
    expect(s.now()).toMatchObject({ phase: 'queued', reason: 'afterCall', answer: '' });
    expect(s.stream.knows('Shown')).toBe(false);
  });

  it('the echo of a known content only refreshes the provenance; a new one is shown', async () => {
    const s = streamRig();
    await s.answer(snap({ saved: saved('Mine') }));
    s.stream.cacheChanged(snap({ saved: saved('Mine', { generatedByProfileName: 'Other' }) }));
    expect(s.now()).toMatchObject({ answer: 'Mine', provenance: { profileName: 'Other' } });
    s.stream.cacheChanged(snap({ saved: saved('From another device') }));
    expect(s.now()).toMatchObject({ phase: 'complete', answer: 'From another device' });
  });

  it('is not applied while streaming', async () => {
    const s = streamRig();
    await s.answer(snap({}));
    s.emit('llm:auto-summarize-started', 'm1');
    s.stream.cacheChanged(snap({ saved: saved('Late') }));
    expect(s.now().phase).toBe('streaming');
  });
});
