import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../stores/testing/fakeBackend';
import { EarView } from '../../windows/EarWindow';
import type { EarPorts } from './useEar';

const thinking = { base: 'working', line: 'thinking', turn: 'asked', name: 'Nova', elapsed: 75, canHold: true, queued: 1, microphone: false, action: { kind: 'stop' } };

function fakePorts(look: () => Promise<unknown>) {
  const listeners = new Map<string, (p: unknown) => void>();
  const registered: ((v: void) => void)[] = [];
  const ports: EarPorts = {
    listenReady: (event, cb) => {
      listeners.set(event, cb);
      return { stop: () => listeners.delete(event), ready: new Promise<void>((done) => registered.push(done)) };
    },
    look: vi.fn(look),
    fit: vi.fn(async () => null),
    click: vi.fn(async () => null),
    drag: vi.fn(async () => null),
    open: vi.fn(async () => null),
    hear: vi.fn(async () => null),
    stopSpeaking: vi.fn(async () => null),
    stop: vi.fn(async () => null),
    listenStart: vi.fn(async () => null),
    listenStop: vi.fn(async () => null),
  };
  const emit = (event: string, payload: unknown) => act(() => listeners.get(event)?.(payload));
  const ready = () => act(async () => {
    registered.forEach((done) => done());
    await settle();
  });
  return { ports, emit, ready };
}

// jsdom has no pointer events: a mouse event that carries the pointer's id stands in.
if (typeof window.PointerEvent === 'undefined') {
  class FakePointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  window.PointerEvent = FakePointerEvent as unknown as typeof PointerEvent;
}

const inPill = () => within(screen.getByTestId('ear-pill'));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('the ear window', () => {
  it('draws nothing until a look exists, then catches up once both listeners are in place', async () => {
    const { ports, ready } = fakePorts(async () => thinking);
    render(<EarView ports={ports} />);
    expect(ports.look).not.toHaveBeenCalled();
    expect(screen.queryByTestId('ear-pill')).toBeNull();
    await ready();
    const pill = screen.getByTestId('ear-pill');
    expect(pill.dataset).toMatchObject({ base: 'working', line: 'thinking', tone: 'plain', anchor: 'right', overlays: 'queued' });
    expect(inPill().getByTestId('ear-words').textContent).toBe('Thinking1:15');
    expect(inPill().getByTestId('ear-button').textContent).toBe('Stop');
    expect(screen.getByRole('button', { name: 'Nova. Thinking 1:15. Click to open, hold to talk, drag to move.' })).toBeTruthy();
    // jsdom lays nothing out: the row measures at the narrowest width.
    expect(ports.fit).toHaveBeenCalledWith({ kind: 'wants', seq: expect.any(Number), width: 60 });
  });

  it('keeps a look that arrived while it caught up', async () => {
    const { ports, emit, ready } = fakePorts(async () => thinking);
    render(<EarView ports={ports} />);
    emit('agent:ear', { ...thinking, line: 'hasAnswer', action: { kind: 'hear', turn: 't1' } });
    await ready();
    expect(screen.getByTestId('ear-pill').dataset.line).toBe('hasAnswer');
    expect(inPill().getByTestId('ear-words').textContent).toBe('Nova has an answer');
  });

  it('a granted width and side reach the pill, and its button runs the action', async () => {
    const { ports, emit, ready } = fakePorts(async () => ({ ...thinking, line: 'hasAnswer', action: { kind: 'hear', turn: 't1' } }));
    render(<EarView ports={ports} />);
    await ready();
    const seq = (ports.fit as ReturnType<typeof vi.fn>).mock.calls[0]![0].seq;
    emit('agent:ear-fit', { seq, width: 150, anchor: 'right' });
    expect(screen.getByTestId('ear-pill').style.width).toBe('150px');
    const button = inPill().getByTestId('ear-button');
    fireEvent.pointerDown(button, { pointerId: 1, button: 0, clientX: 5, clientY: 5 });
    fireEvent.pointerUp(button, { pointerId: 1 });
    expect(ports.hear).toHaveBeenCalledWith('t1');
  });

  it('the bars jump for 600 ms when a spoken question is heard, not for the first look', async () => {
    const listening = { ...thinking, line: 'listening', turn: 'addressed', action: null, elapsed: null };
    const { ports, emit, ready } = fakePorts(async () => listening);
    render(<EarView ports={ports} />);
    await ready();
    const scales = () => [...inPill().getByTestId('ear-bars').children].map((bar) => (bar as HTMLElement).style.transform);
    expect(scales()).toEqual(['scaleY(0.3)', 'scaleY(0.3)', 'scaleY(0.3)']);
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
    emit('agent:ear', { ...listening, turn: null });
    emit('agent:ear', listening);
    expect(scales()).toEqual(['scaleY(1)', 'scaleY(1)', 'scaleY(1)']);
    act(() => void vi.advanceTimersByTime(600));
    expect(scales()[0]).not.toBe('scaleY(1)');
    vi.useRealTimers();
  });

  it('logs a failed catch-up, and shows the shared error state for a command this build lacks', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { ports, ready } = fakePorts(async () => {
      throw 'agent_ear_look is not available in this build yet';
    });
    render(<EarView ports={ports} />);
    await ready();
    expect(error).toHaveBeenCalledWith('[ear] failed to catch up on mount', expect.anything());
    expect(screen.getByTestId('error-state').dataset.pending).toBe('true');
  });
});
