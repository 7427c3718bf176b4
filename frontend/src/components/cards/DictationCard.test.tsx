import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { DictationCard, type DictationCardProps, type DictationCardState, type DictationControls } from './DictationCard';
import { dictationHint } from './dictationText';

// jsdom draws no canvas; the level meter simply skips drawing.
beforeEach(() => void vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const slack = { name: 'Slack', icon: null, focused: true };
const controls = (c: Partial<DictationControls> = {}): DictationControls => ({
  target: slack,
  variant: 'asSpoken',
  destination: 'app',
  ...c,
});

function draw(state: DictationCardState, props: Partial<DictationCardProps> = {}) {
  const handlers = { onVariantChange: vi.fn(), onDestinationChange: vi.fn(), onUndo: vi.fn() };
  const result = render(
    <DictationCard state={state} controls={controls()} level={0} dictationKey="k1" hotkeyLabel="Ctrl+Space" {...handlers} {...props} />,
  );
  return { ...handlers, ...result, card: screen.getByTestId('dictation-card') };
}

const textOf = (id: string) => (screen.getByTestId(id).textContent ?? '').replace('\u200B', '');

describe('dictation notices', () => {
  it.each([
    [{ kind: 'error', message: 'No microphone' }, "Dictation couldn't start", 'No microphone'],
    [{ kind: 'blocked', reason: { kind: 'meetingActive' } }, 'Recording in progress', "Dictation can't use the meeting's microphone right now."],
    [{ kind: 'blocked', reason: { kind: 'agentListening' } }, 'Assistant is listening', 'Dictation is unavailable while the assistant has the microphone.'],
    [{ kind: 'blocked', reason: { kind: 'downloadFailed' } }, 'Download failed', "vorma couldn't download its models. Check settings to retry."],
    [{ kind: 'blocked', reason: { kind: 'notReady', stage: 'downloading' } }, 'Getting ready', 'vorma is still downloading models. Try again shortly.'],
    [{ kind: 'blocked', reason: { kind: 'notReady', stage: 'updating' } }, 'Getting ready', 'Models are updating. Try again in a moment.'],
    [{ kind: 'blocked', reason: { kind: 'notReady', stage: 'warming' } }, 'Getting ready', 'vorma is still starting up. Try again in a moment.'],
    [{ kind: 'blocked', reason: { kind: 'notReady' } }, 'Dictation unavailable', "Dictation can't start right now."],
    [{ kind: 'blocked', reason: { kind: 'somethingElse' } }, 'Dictation unavailable', "Dictation can't start right now."],
  ] as [DictationCardState, string, string][])('%j', (state, title, detail) => {
    draw(state);
    expect(textOf('dictation-notice')).toBe(title + detail);
    expect(screen.getByRole('button', { name: 'Clean up with AI' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Insert into Slack' })).toHaveProperty('disabled', true);
    expect(screen.queryByText('dismiss with') !== null).toBe(state.kind === 'blocked');
  });

  it('a blocked dictation in streamlined mode shows the full card with its notice', () => {
    const { card } = draw({ kind: 'blocked', reason: { kind: 'meetingActive' } }, { mode: 'streamlined', controls: null });
    expect(card.dataset.mode).toBe('full');
    expect(textOf('dictation-notice')).toContain('Recording in progress');
  });
});

describe('dictation hint', () => {
  it.each([
    [controls(), 'insert'],
    [controls({ variant: 'refined' }), 'clean up & insert'],
    [controls({ target: { ...slack, focused: false } }), 'copy'],
    [controls({ destination: 'clipboard' }), 'copy'],
    [controls({ target: null }), 'copy'],
    [controls({ variant: 'refined', destination: 'clipboard' }), 'clean up & copy'],
  ])('%j reads %s', (c, action) => {
    expect(dictationHint(c)).toBe(action);
  });

  it('adds " with" and the key cap when a hotkey is known, else the action alone', () => {
    draw({ kind: 'started' });
    expect(screen.getByText(/^insert/).textContent).toBe('insert with Ctrl+Space');
    cleanup();
    draw({ kind: 'started' }, { hotkeyLabel: null, controls: controls({ destination: 'clipboard' }) });
    expect(screen.getByText(/^copy/).textContent).toBe('copy');
  });
});

describe('dictation card states', () => {
  it.each([
    [{ kind: 'committed', text: 'Hi', destination: 'app', target: 'Slack' }, 'Inserted into Slack'],
    [{ kind: 'committed', text: 'Hi', destination: 'app', target: null }, 'Inserted into app'],
    [{ kind: 'committed', text: 'Hi', destination: 'clipboard', target: 'Slack' }, 'Copied to clipboard'],
    [{ kind: 'cleaning', text: 'Hi' }, 'Cleaning up…'],
    [{ kind: 'finalizing', text: '' }, 'Finishing…'],
  ] as [DictationCardState, string][])('%j shows the status %s', (state, status) => {
    draw(state);
    expect(textOf('dictation-status')).toBe(status);
  });

  it('shows the settled text, a blank and the live text; a listening caret while nothing is heard', () => {
    const { rerender } = draw({ kind: 'started' }, { level: 0.5 });
    expect(screen.getByTestId('listening-caret')).toBeTruthy();
    const next = (state: DictationCardState) =>
      rerender(<DictationCard state={state} controls={controls()} level={0} dictationKey="k1" hotkeyLabel={null} />);
    next({ kind: 'partial', settled: 'Thanks for today.', live: "I'll send" });
    expect(textOf('dictation-text')).toBe("Thanks for today. I'll send");
    expect(screen.queryByTestId('listening-caret')).toBeNull();
    next({ kind: 'partial', settled: '', live: '' });
    expect(screen.getByTestId('listening-caret')).toBeTruthy();
  });

  it.each([
    [{ kind: 'cancelled', text: 'Scrap that', undoable: false }, 'Scrap that', true],
    [{ kind: 'cancelled', text: '', undoable: false }, '…', false],
    [{ kind: 'finalizing', text: '' }, '…', false],
  ] as [DictationCardState, string, boolean][])('%j shows %s', (state, text, struck) => {
    draw(state);
    expect(textOf('dictation-text')).toBe(text);
    expect(screen.getByTestId('dictation-text').innerHTML.includes('line-through')).toBe(struck);
  });

  it('an undoable cancel offers Undo with esc and makes the toggles inert', () => {
    const { onUndo, onVariantChange } = draw({ kind: 'cancelled', text: 'Scrap', undoable: true });
    fireEvent.click(screen.getByRole('button', { name: 'Undo esc' }));
    expect(onUndo).toHaveBeenCalledTimes(1);
    const variant = screen.getByRole('button', { name: 'Clean up with AI' });
    expect(variant).toHaveProperty('disabled', true);
    fireEvent.click(variant);
    expect(onVariantChange).not.toHaveBeenCalled();
  });

  it('the toggles flip the variant and destination, with their accessible names', () => {
    const { onVariantChange, onDestinationChange, rerender } = draw({ kind: 'started' });
    const variant = screen.getByRole('button', { name: 'Clean up with AI' });
    expect(variant.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(variant);
    expect(onVariantChange).toHaveBeenCalledWith('refined');
    fireEvent.click(screen.getByRole('button', { name: 'Insert into Slack' }));
    expect(onDestinationChange).toHaveBeenCalledWith('clipboard');
    rerender(
      <DictationCard
        state={{ kind: 'started' }}
        controls={controls({ destination: 'clipboard', variant: 'refined' })}
        level={0}
        dictationKey="k1"
        hotkeyLabel={null}
        onDestinationChange={onDestinationChange}
        canRefine={false}
      />,
    );
    expect(screen.getByRole('button', { name: 'Clean up with AI' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Clean up with AI' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Copy to clipboard' }));
    expect(onDestinationChange).toHaveBeenLastCalledWith('app');
  });

  it('the destination toggle is disabled without a target', () => {
    draw({ kind: 'started' }, { controls: controls({ target: null }) });
    expect(screen.getByRole('button', { name: 'Copy to clipboard' })).toHaveProperty('disabled', true);
  });
});

describe('streamlined dictation card', () => {
  it('while listening: the variant toggle, a 28-bar meter and an icon-only destination toggle', () => {
    const { card } = draw({ kind: 'partial', settled: 'a', live: 'b' }, { mode: 'streamlined' });
    expect(card.dataset.mode).toBe('streamlined');
    expect(screen.getByTestId('level-meter').style.width).toBe(`${3 * 28 - 1}px`);
    expect(screen.getByRole('button', { name: 'Insert into Slack' }).textContent).toBe('');
    expect(screen.getByRole('button', { name: 'Clean up with AI' })).toBeTruthy();
  });

  it.each([
    [{ kind: 'cancelled', text: 'x', undoable: true }, 'DiscardedUndo esc'],
    [{ kind: 'cancelled', text: 'x', undoable: false }, 'Discarded'],
    [{ kind: 'committed', text: 'x', destination: 'clipboard', target: null }, 'Copied to clipboard'],
  ] as [DictationCardState, string][])('%j reads %s', (state, text) => {
    const { card } = draw(state, { mode: 'streamlined' });
    expect(card.textContent).toBe(text);
  });
});
