// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import { paletteActions, type ActionServices, type RecorderFacts } from './paletteActions';

const now = 10_000;
const idle: RecorderFacts = { isSessionActive: false, pendingTransition: null, importRunning: false };
const services = (): ActionServices => ({
  recordScheduled: vi.fn(),
  joinAndRecord: vi.fn(),
  startFresh: vi.fn(),
  start: vi.fn(),
  importFiles: vi.fn(),
  importFolder: vi.fn(),
  openSettings: vi.fn(),
});
const scheduled = (over: Record<string, unknown> = {}) => ({
  id: 'v1',
  title: 'Standup',
  state: 'scheduled',
  meetingUrl: 'https://meet.example/abc',
  startedAt: now - 600,
  endedAt: now + 600,
  ...over,
});
const labels = (facts: RecorderFacts, viewed: Record<string, unknown> | null, candidates: Record<string, unknown>[] = []) =>
  paletteActions(facts, { viewed, candidates }, now, services(), () => null).map((a) => a.label);

const TAIL = ['Import audio or video files…', 'Import a folder…', 'Open settings'];

describe('palette actions', () => {
  it.each<[string, RecorderFacts]>([
    ['a recording runs', { ...idle, isSessionActive: true }],
    ['a recording starts', { ...idle, pendingTransition: 'starting' }],
    ['an import runs', { ...idle, importRunning: true }],
  ])('while %s: only the imports and settings', (_, facts) => {
    expect(labels(facts, scheduled())).toEqual(TAIL);
  });

  it.each<[string, Record<string, unknown> | null, Record<string, unknown>[], string[]]>([
    ['nothing scheduled', null, [], ['Start recording']],
    ['a viewed meeting in progress', scheduled(), [], ['Record Standup', 'Join and record', 'Start a new recording']],
    ['a viewed meeting whose end has passed', scheduled({ endedAt: now - 1 }), [], ['Record Standup', 'Start a new recording']],
    [
      'a viewed meeting without an end that started an hour ago',
      scheduled({ endedAt: null, startedAt: now - 3600 }),
      [],
      ['Record Standup', 'Start a new recording'],
    ],
    ['a viewed meeting without a call link', scheduled({ meetingUrl: null }), [], ['Record Standup', 'Start a new recording']],
    [
      'candidates, one untitled',
      null,
      [scheduled({ id: 'c1', title: 'Review' }), scheduled({ id: 'c2', title: null })],
      ['Record Review', 'Record scheduled meeting', 'Start a new recording'],
    ],
  ])('with %s', (_, viewed, candidates, head) => {
    expect(labels(idle, viewed, candidates)).toEqual([...head, ...TAIL]);
  });

  it('runs each choice with its meeting', () => {
    const s = services();
    const list = paletteActions(idle, { viewed: scheduled(), candidates: [scheduled({ id: 'c1' })] }, now, s, () => null);
    for (const a of list) a.onSelect();
    expect(s.recordScheduled).toHaveBeenNthCalledWith(1, 'v1');
    expect(s.recordScheduled).toHaveBeenNthCalledWith(2, 'c1');
    expect(s.joinAndRecord).toHaveBeenCalledWith('v1');
    expect(s.startFresh).toHaveBeenCalledOnce();
    expect(s.start).not.toHaveBeenCalled();
    expect([s.importFiles, s.importFolder, s.openSettings].every((f) => vi.mocked(f).mock.calls.length === 1)).toBe(true);
  });

  it('shows no key caps on this platform', () => {
    expect(paletteActions(idle, { viewed: null, candidates: [] }, now, services(), () => null).every((a) => !a.keys)).toBe(true);
  });
});
