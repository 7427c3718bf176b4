import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearLevels, readRing } from '../../components/health/levels';
import { settle } from '../../stores/testing/fakeBackend';
import { foldDictationEvent, initialWindowState, type DictationWindowState } from './dictationState';
import { useDictationWindow, type DictationPorts } from './useDictationWindow';
import { DictationCard } from '../../components/cards/DictationCard';

const slack = { name: 'Slack', icon: null, focused: true };
const started = { type: 'started', target: slack, variant: 'asSpoken', destination: 'app', canRefine: true, panelMode: 'full' };

const fold = (...events: unknown[]): DictationWindowState => events.reduce<DictationWindowState>(foldDictationEvent, initialWindowState());

describe('the card state from the dictation events', () => {
  it.each([
    ['a partial with a settled text alone, then finalizing', [started, { type: 'partial', settled: 'Hello there', live: '' }, { type: 'finalizing' }], { kind: 'finalizing', text: 'Hello there' }],
    ['both parts joined with a space', [started, { type: 'partial', settled: 'Hello', live: 'wor' }, { type: 'cleaning' }], { kind: 'cleaning', text: 'Hello wor' }],
    ['a cancel after no speech', [started, { type: 'cancelled', undoable: true }], { kind: 'cancelled', text: '', undoable: true }],
    ['a commit into the application', [started, { type: 'committed', text: 'Hi.', destination: 'app', target: 'Slack' }], { kind: 'committed', text: 'Hi.', destination: 'app', target: 'Slack' }],
    ['a blocked event before any start', [{ type: 'blocked', reason: { kind: 'notReady', stage: 'warming' } }], { kind: 'blocked', reason: { kind: 'notReady', stage: 'warming' } }],
    ['an error', [started, { type: 'error', message: 'No microphone' }], { kind: 'error', message: 'No microphone' }],
    ['a start forgets the last text', [started, { type: 'partial', settled: 'old', live: '' }, started, { type: 'finalizing' }], { kind: 'finalizing', text: '' }],
  ])('%s', (_name, events, card) => {
    expect(fold(...events).card).toEqual(card);
  });

  it('a target change during a partial keeps the text and changes only the toggles', () => {
    const s = fold(started, { type: 'partial', settled: 'Hello', live: '' }, { ...started, type: 'targetChanged', destination: 'clipboard', target: null });
    expect(s.card).toEqual({ kind: 'partial', settled: 'Hello', live: '' });
    expect(s.controls).toMatchObject({ destination: 'clipboard', target: null });
  });

  it.each([
    ['before the first partial in full mode', [started, { type: 'level', rms: 0.3 }], 0.3],
    ['after the first partial', [started, { type: 'partial', settled: 'a', live: '' }, { type: 'level', rms: 0.3 }], 0],
    ['in streamlined mode', [{ ...started, panelMode: 'streamlined' }, { type: 'level', rms: 0.3 }], 0],
  ])('the caret level %s', (_name, events, level) => {
    expect(fold(...events).caretLevel).toBe(level);
  });

  it('each start gives the text area a new key', () => {
    expect(fold(started).transcriptKey).toBe(1);
    expect(fold(started, started).transcriptKey).toBe(2);
  });
});

function fakePorts(answers: { controls?: unknown; blocked?: unknown } = {}) {
  const listeners = new Map<string, (p: unknown) => void>();
  const ports: DictationPorts = {
    listen: (event, cb) => {
      listeners.set(event, cb);
      return () => listeners.delete(event);
    },
    activeControls: vi.fn(async () => answers.controls ?? null),
    blocked: vi.fn(async () => answers.blocked ?? null),
    revealPanel: vi.fn(async () => null),
    setVariant: vi.fn(async () => null),
    setDestination: vi.fn(async () => null),
    cancel: vi.fn(async () => null),
  };
  const emit = (event: string, payload?: unknown) => act(() => listeners.get(event)?.(payload));
  return { ports, emit };
}

function Panel({ ports }: { ports: DictationPorts }) {
  const w = useDictationWindow(ports);
  if (!w.shown) return null;
  return (
    <DictationCard
      state={w.state.card}
      controls={w.state.controls}
      level={w.state.caretLevel}
      dictationKey={String(w.state.transcriptKey)}
      onVariantChange={w.setVariant}
      onDestinationChange={w.setDestination}
      onUndo={w.undo}
      canRefine={w.state.controls?.canRefine === true}
      hotkeyLabel={null}
      mode={w.state.controls?.panelMode ?? 'full'}
    />
  );
}

const frames = async () => {
  await act(async () => {
    vi.advanceTimersByTime(50);
    await settle();
  });
};

describe('the dictation window', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    clearLevels();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('stays empty until a dictation starts, then asks once to be shown with the epoch', async () => {
    const { ports, emit } = fakePorts();
    render(<Panel ports={ports} />);
    await frames();
    expect(screen.queryByTestId('dictation-card')).toBeNull();
    emit('dictation:show', 7);
    emit('dictation:event', started);
    expect(screen.getByTestId('dictation-card').dataset.state).toBe('started');
    await frames();
    emit('dictation:event', { type: 'partial', settled: 'Hello', live: '' });
    await frames();
    expect(ports.revealPanel).toHaveBeenCalledTimes(1);
    expect(ports.revealPanel).toHaveBeenCalledWith(7);
  });

  it('a blocked reason fetched on open draws the notice and reveals the window', async () => {
    const { ports, emit } = fakePorts({ blocked: { kind: 'meetingActive' } });
    emit('dictation:show', 3);
    render(<Panel ports={ports} />);
    emit('dictation:show', 3);
    await frames();
    expect(screen.getByText('Recording in progress')).toBeTruthy();
    await frames();
    expect(ports.revealPanel).toHaveBeenCalledWith(3);
  });

  it('sends nothing to reveal when no epoch arrived', async () => {
    const { ports, emit } = fakePorts();
    render(<Panel ports={ports} />);
    emit('dictation:event', started);
    await frames();
    expect(ports.revealPanel).not.toHaveBeenCalled();
  });

  it('a reset hides the card, and the next dictation is revealed again', async () => {
    const { ports, emit } = fakePorts();
    render(<Panel ports={ports} />);
    emit('dictation:show', 1);
    emit('dictation:event', started);
    await frames();
    emit('dictation:reset');
    expect(screen.queryByTestId('dictation-card')).toBeNull();
    emit('dictation:show', 2);
    emit('dictation:event', started);
    await frames();
    expect((ports.revealPanel as ReturnType<typeof vi.fn>).mock.calls).toEqual([[1], [2]]);
  });

  it('takes the controls of a dictation under way, and only when none are set', async () => {
    const { ports } = fakePorts({ controls: { ...started, type: undefined, destination: 'clipboard' } });
    render(<Panel ports={ports} />);
    await frames();
    expect(screen.getByLabelText('Copy to clipboard')).toBeTruthy();
  });

  it('the toggles change the controls at once and tell the back end; undo cancels', async () => {
    const { ports, emit } = fakePorts();
    render(<Panel ports={ports} />);
    emit('dictation:event', started);
    fireEvent.click(screen.getByLabelText('Clean up with AI'));
    expect(ports.setVariant).toHaveBeenCalledWith('refined');
    expect(screen.getByLabelText('Clean up with AI').getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByLabelText('Insert into Slack'));
    expect(ports.setDestination).toHaveBeenCalledWith('clipboard');
    expect(screen.getByLabelText('Copy to clipboard')).toBeTruthy();
    emit('dictation:event', { type: 'cancelled', undoable: true });
    fireEvent.click(screen.getByText('Undo'));
    expect(ports.cancel).toHaveBeenCalled();
  });

  it('level events fill the ring as microphone values, before and after the first words', async () => {
    const { ports, emit } = fakePorts();
    render(<Panel ports={ports} />);
    emit('dictation:event', started);
    emit('dictation:event', { type: 'level', rms: 0.2 });
    emit('dictation:event', { type: 'partial', settled: 'a', live: '' });
    emit('dictation:event', { type: 'level', rms: 0.4 });
    const ring = readRing();
    expect(ring.written).toBe(2);
    expect(ring.at(0).mic).toBeCloseTo(0.4);
    expect(ring.at(1).mic).toBeCloseTo(0.2);
    expect(ring.at(0).system).toBe(0);
  });
});
