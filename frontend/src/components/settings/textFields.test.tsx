import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { settle } from '../../stores/testing/fakeBackend';
import { AutosaveText } from './AutosaveText';
import { SavedTextField } from './SavedTextField';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const box = () => screen.getByRole('textbox') as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });

describe('AutosaveText timing', () => {
  beforeEach(() => vi.useFakeTimers());

  function draw(value: string | null, extra: { commitOnUnmount?: boolean; delayMs?: number } = {}) {
    const commit = vi.fn();
    const view = render(<AutosaveText value={value} commit={commit} aria-label="Body" {...extra} />);
    return { commit, view, redraw: (v: string | null) => view.rerender(<AutosaveText value={v} commit={commit} aria-label="Body" {...extra} />) };
  }

  it('commits 500 ms after the last change, each change restarting the delay', () => {
    const { commit } = draw('Hello');
    type('Hello w');
    act(() => vi.advanceTimersByTime(400));
    type('Hello world');
    act(() => vi.advanceTimersByTime(499));
    expect(commit).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(commit.mock.calls).toEqual([['Hello world']]);
  });

  it.each([
    ['emptied text commits null', 'Hello', '', [[null]]],
    ['text back at the stored value commits nothing', 'Hello', 'Hello', []],
    ['empty text over no value commits nothing', null, '', []],
    ['a first text over no value commits it', null, 'Hi', [['Hi']]],
  ])('%s', (_name, stored, typed, calls) => {
    const { commit } = draw(stored);
    type('something else');
    type(typed);
    act(() => vi.advanceTimersByTime(500));
    expect(commit.mock.calls).toEqual(calls);
  });

  it('honours a given delay', () => {
    const { commit } = draw('a', { delayMs: 1200 });
    type('ab');
    act(() => vi.advanceTimersByTime(1199));
    expect(commit).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(commit).toHaveBeenCalledWith('ab');
  });

  it('commits a pending text at once on blur, and only once', () => {
    const { commit } = draw('a');
    type('ab');
    fireEvent.blur(box());
    expect(commit.mock.calls).toEqual([['ab']]);
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.blur(box());
    expect(commit).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['drops a pending text when it goes away', false, []],
    ['commits a pending text when it goes away with commitOnUnmount', true, [['ab']]],
  ])('%s', (_name, commitOnUnmount, calls) => {
    const { commit, view } = draw('a', { commitOnUnmount });
    type('ab');
    view.unmount();
    act(() => vi.advanceTimersByTime(1000));
    expect(commit.mock.calls).toEqual(calls);
  });

  it('follows the stored value only while nothing is pending', () => {
    const { redraw, commit } = draw('one');
    redraw('two');
    expect(box().value).toBe('two');
    type('mine');
    redraw('three');
    expect(box().value).toBe('mine');
    act(() => vi.advanceTimersByTime(500));
    expect(commit).toHaveBeenCalledWith('mine');
    redraw('mine');
    redraw('four');
    expect(box().value).toBe('four');
  });
});

describe('SavedTextField commits', () => {
  function draw(value: string, send = vi.fn(async (t: string) => t), extra: { refuse?: (t: string) => string | null; emptyResets?: boolean } = {}) {
    const view = render(<SavedTextField value={value} send={send} aria-label="Name" {...extra} />);
    return { send, view, redraw: (v: string) => view.rerender(<SavedTextField value={v} send={send} aria-label="Name" {...extra} />) };
  }

  it.each([
    ['a new name is sent trimmed on blur', 'Ada', '  Grace ', false, [['Grace']], 'Grace'],
    ['the stored name with spaces sends nothing', 'Ada', ' Ada ', false, [], 'Ada'],
    ['a cleared name goes back to the stored one', 'Ada', '', false, [], 'Ada'],
    ['a cleared name resets when empty resets', 'Ada', '', true, [['']], ''],
  ])('%s', async (_name, stored, typed, emptyResets, calls, shown) => {
    const { send } = draw(stored, undefined, { emptyResets });
    fireEvent.focus(box());
    type(typed);
    fireEvent.blur(box());
    await act(settle);
    expect(send.mock.calls).toEqual(calls);
    expect(box().value).toBe(shown);
  });

  it('commits on Enter, but not during an input-method composition', async () => {
    const { send } = draw('Ada');
    type('Grace');
    fireEvent.keyDown(box(), { key: 'Enter', isComposing: true });
    expect(send).not.toHaveBeenCalled();
    fireEvent.keyDown(box(), { key: 'Enter' });
    await act(settle);
    expect(send.mock.calls).toEqual([['Grace']]);
  });

  it('shows a refusal under the field and sends nothing; typing clears it', () => {
    const { send } = draw('Ada', undefined, { refuse: (t) => (t === 'Bob' ? 'That name is taken.' : null) });
    type('Bob');
    fireEvent.blur(box());
    expect(screen.getByRole('alert').textContent).toBe('That name is taken.');
    expect(send).not.toHaveBeenCalled();
    type('Bobby');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('does not send the same text twice while its answer is awaited', async () => {
    let answer!: (v: string) => void;
    const send = vi.fn(() => new Promise<string>((done) => (answer = done)));
    draw('Ada', send);
    type('Grace');
    fireEvent.keyDown(box(), { key: 'Enter' });
    fireEvent.blur(box());
    expect(send).toHaveBeenCalledTimes(1);
    await act(async () => answer('Grace'));
    expect(box().value).toBe('Grace');
  });

  it('shows the value as stored, unless the user typed on meanwhile', async () => {
    let answer!: (v: string) => void;
    const send = vi.fn(() => new Promise<string>((done) => (answer = done)));
    draw('Ada', send);
    type('grace');
    fireEvent.keyDown(box(), { key: 'Enter' });
    await act(async () => answer('Grace'));
    expect(box().value).toBe('Grace');

    type('Grace H');
    fireEvent.keyDown(box(), { key: 'Enter' });
    type('Grace Hopper');
    await act(async () => answer('Grace H'));
    expect(box().value).toBe('Grace Hopper');
  });

  it("shows a failed send's text as the message", async () => {
    draw('Ada', vi.fn(async () => Promise.reject('Failed to rename: disk full')));
    type('Grace');
    fireEvent.blur(box());
    await act(settle);
    expect(screen.getByRole('alert').textContent).toBe('Failed to rename: disk full');
  });

  it('takes a value changed elsewhere only while untouched', async () => {
    const { redraw } = draw('Ada', vi.fn(async () => Promise.reject('no')));
    redraw('Grace');
    expect(box().value).toBe('Grace');
    // Focused: the user's field is left alone.
    fireEvent.focus(box());
    redraw('Hopper');
    expect(box().value).toBe('Grace');
    // A failed send leaves a message: the field keeps the user's text.
    type('Linus');
    fireEvent.blur(box());
    await act(settle);
    redraw('Ken');
    expect(box().value).toBe('Linus');
  });

  it('never sends back a value that changed elsewhere while it was focused but untouched', async () => {
    const { send, redraw } = draw('Ada');
    fireEvent.focus(box());
    redraw('Grace');
    expect(box().value).toBe('Ada');
    fireEvent.blur(box());
    await act(settle);
    expect(send).not.toHaveBeenCalled();
    expect(box().value).toBe('Grace');
  });
});
