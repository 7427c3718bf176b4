import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../../stores/toastStore';
import { AvatarStack } from './Avatar';
import { TwoStepDeleteButton } from './Buttons';
import { ContextMenu } from './ContextMenu';
import { CONFIRM_WINDOW_MS } from './useTwoClickConfirm';
import { SearchField } from './Controls';
import { ExtLink } from './ExtLink';
import { useDebouncedValue, useFocusTrap } from './hooks';
import { configureLinks } from './links';
import { Markdown } from './Markdown';
import { Select } from './Select';
import { ToastCard } from './Toasts';
import { Tooltip } from './Tooltip';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Tooltip', () => {
  beforeEach(() => vi.useFakeTimers());

  it('shows after 400 ms, hides 100 ms after leaving, and at once on a press', () => {
    render(
      <Tooltip content="Rename">
        <button type="button">x</button>
      </Tooltip>,
    );
    const button = screen.getByRole('button');
    fireEvent.pointerEnter(button);
    act(() => vi.advanceTimersByTime(399));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toBe('Rename');
    fireEvent.pointerLeave(button);
    act(() => vi.advanceTimersByTime(99));
    expect(screen.queryByRole('tooltip')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('tooltip')).toBeNull();

    fireEvent.pointerEnter(button);
    act(() => vi.advanceTimersByTime(400));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('draws nothing without content', () => {
    render(
      <Tooltip content="">
        <button type="button">x</button>
      </Tooltip>,
    );
    fireEvent.pointerEnter(screen.getByRole('button'));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});

describe('two-step delete', () => {
  it('arms on the first click, confirms on the second, disarms on blur', () => {
    const onConfirm = vi.fn();
    render(<TwoStepDeleteButton label="Delete" onConfirm={onConfirm} />);
    const b = screen.getByRole('button');
    fireEvent.click(b);
    expect(b.textContent).toBe('Click again to delete');
    fireEvent.blur(b);
    expect(b.textContent).toBe('Delete');
    fireEvent.click(b);
    fireEvent.click(b);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(b.textContent).toBe('Delete');
  });

  it('disarms by itself when the second click does not come within the window', () => {
    vi.useFakeTimers();
    try {
      const onConfirm = vi.fn();
      render(<TwoStepDeleteButton label="Delete" onConfirm={onConfirm} />);
      const b = screen.getByRole('button');
      fireEvent.click(b);
      act(() => vi.advanceTimersByTime(CONFIRM_WINDOW_MS));
      expect(b.textContent).toBe('Delete');
      fireEvent.click(b);
      expect(onConfirm).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('context menu', () => {
  it('asks for a second click on items with a confirmation label', () => {
    const onDelete = vi.fn();
    const onClose = vi.fn();
    render(<ContextMenu at={{ x: 10, y: 10 }} items={[{ label: 'Delete line', confirmLabel: 'Really delete?', onSelect: onDelete }]} onClose={onClose} />);
    const item = screen.getByRole('menuitem');
    fireEvent.click(item);
    expect(item.textContent).toBe('Really delete?');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(item);
    expect(onDelete).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('forgets an unanswered confirmation after the confirmation window', () => {
    vi.useFakeTimers();
    try {
      const onDelete = vi.fn();
      render(<ContextMenu at={{ x: 10, y: 10 }} items={[{ label: 'Delete line', confirmLabel: 'Really delete?', onSelect: onDelete }]} onClose={() => {}} />);
      const item = screen.getByRole('menuitem');
      fireEvent.click(item);
      act(() => vi.advanceTimersByTime(CONFIRM_WINDOW_MS));
      expect(item.textContent).toBe('Delete line');
      fireEvent.click(item);
      expect(onDelete).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('closes on Escape, wheel and a press outside', () => {
    const onClose = vi.fn();
    render(<ContextMenu at={{ x: 10, y: 10 }} items={[{ label: 'A', onSelect() {} }]} onClose={onClose} />);
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.wheel(document);
    fireEvent.mouseDown(document.body);
    fireEvent.mouseDown(screen.getByRole('menuitem'));
    expect(onClose).toHaveBeenCalledTimes(3);
  });
});

describe('search field', () => {
  function Harness() {
    const [v, setV] = useState('');
    return <SearchField value={v} onChange={setV} />;
  }
  it('clears with the button (keeping focus) and with Escape', () => {
    render(<Harness />);
    const input = screen.getByRole('textbox') as HTMLInputElement;
    expect(input.getAttribute('spellcheck')).toBe('false');
    fireEvent.change(input, { target: { value: 'ada' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(input.value).toBe('');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'bo' } });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(input.value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
  });
});

describe('select', () => {
  function Harness({ onChange }: { onChange: (v: string) => void }) {
    const [v, setV] = useState('b');
    return (
      <Select
        aria-label="Pick"
        value={v}
        options={[
          { value: 'a', label: 'Alpha' },
          { value: 'b', label: 'Beta' },
          { value: 'c', label: 'Gamma' },
        ]}
        onChange={(x) => {
          setV(x);
          onChange(x);
        }}
      />
    );
  }
  it('opens on the chosen option and moves with the keyboard', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    const button = screen.getByRole('combobox');
    expect(button.textContent).toBe('Beta');
    fireEvent.keyDown(button, { key: 'ArrowDown' });
    const highlighted = () => screen.getAllByRole('option').findIndex((o) => o.getAttribute('data-highlighted') === 'true');
    expect(highlighted()).toBe(1);
    fireEvent.keyDown(button, { key: 'ArrowUp' });
    fireEvent.keyDown(button, { key: 'ArrowUp' });
    expect(highlighted()).toBe(0);
    fireEvent.keyDown(button, { key: 'End' });
    fireEvent.keyDown(button, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('c');
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.keyDown(button, { key: ' ' });
    fireEvent.keyDown(button, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
  });
  it('cancels the click of a chosen option, so a label around the select does not open it again', () => {
    const onChange = vi.fn();
    render(
      <label>
        Letters
        <Harness onChange={onChange} />
      </label>,
    );
    fireEvent.click(screen.getByRole('combobox'));
    const clicked = fireEvent.click(screen.getByRole('option', { name: 'Gamma' }));
    expect(clicked).toBe(false);
    expect(onChange).toHaveBeenCalledWith('c');
    expect(screen.queryByRole('listbox')).toBeNull();
  });
  it('shows the raw value when no option matches', () => {
    render(<Select value="zzz" options={[{ value: 'a', label: 'A' }]} onChange={() => {}} />);
    expect(screen.getByRole('combobox').textContent).toBe('zzz');
  });
});

describe('focus trap', () => {
  function Dialog() {
    const [open, setOpen] = useState(false);
    const ref = useRef<HTMLDivElement | null>(null);
    useFocusTrap(ref, open);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          open
        </button>
        {open && (
          <div ref={ref}>
            <input aria-label="first" />
            <button type="button" disabled>
              off
            </button>
            <input aria-label="last" />
            <button type="button" onClick={() => setOpen(false)}>
              close
            </button>
          </div>
        )}
      </>
    );
  }
  it('wraps Tab at both ends and gives focus back on close', () => {
    render(<Dialog />);
    const opener = screen.getByRole('button', { name: 'open' });
    opener.focus();
    fireEvent.click(opener);
    const close = screen.getByRole('button', { name: 'close' });
    close.focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByLabelText('first'));
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByLabelText('last'));
    fireEvent.click(close);
    expect(document.activeElement).toBe(opener);
  });
});

describe('debounced value', () => {
  it('blank values arrive at once, others after the delay', () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ v, on }) => useDebouncedValue(v, 200, on), {
      initialProps: { v: 'ad', on: true },
    });
    expect(result.current).toBe('');
    act(() => vi.advanceTimersByTime(200));
    expect(result.current).toBe('ad');
    rerender({ v: 'ada', on: true });
    act(() => vi.advanceTimersByTime(199));
    expect(result.current).toBe('ad');
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toBe('ada');
    rerender({ v: '   ', on: true });
    expect(result.current).toBe('');
    rerender({ v: 'x', on: false });
    expect(result.current).toBe('');
  });
});

describe('Markdown', () => {
  it('renders no raw HTML and drops unsafe link targets', () => {
    const { container } = render(
      <Markdown text={'**Hi** <img src=x onerror="alert(1)"><script>alert(2)</script>\n\n[bad](javascript:alert(3)) [good](https://example.org)'} />,
    );
    expect(container.querySelector('strong')?.textContent).toBe('Hi');
    expect(container.querySelector('script')).toBeNull();
    expect(container.querySelector('img')).toBeNull();
    const links = Array.from(container.querySelectorAll('a'));
    expect(links.map((a) => a.getAttribute('href'))).toEqual([null, 'https://example.org']);
  });
});

describe('external link', () => {
  it('opens web addresses through the opener and copies e-mail addresses', async () => {
    const open = vi.fn(() => Promise.resolve());
    configureLinks(open);
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(
      <>
        <ExtLink href="https://example.org/docs">Docs</ExtLink>
        <ExtLink href="mailto:help@example.org">Mail</ExtLink>
      </>,
    );
    fireEvent.click(screen.getByText('Docs'));
    expect(open).toHaveBeenCalledWith('https://example.org/docs');
    fireEvent.click(screen.getByText('Mail'));
    await act(async () => {});
    expect(writeText).toHaveBeenCalledWith('help@example.org');
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ title: 'Email copied', message: 'help@example.org' });
  });

  it('opens web addresses in a new tab of the browser the page is in, with the opener as fallback', async () => {
    const open = vi.fn(() => Promise.resolve());
    const tab = { opener: {} as unknown };
    const tabs = { open: vi.fn(() => tab as { opener: unknown } | null) };
    configureLinks(open, { browser: tabs });
    render(
      <>
        <ExtLink href="https://example.org/docs">Docs</ExtLink>
        <ExtLink href="tel:+15550100">Call</ExtLink>
      </>,
    );
    fireEvent.click(screen.getByText('Docs'));
    expect(tabs.open).toHaveBeenCalledWith('https://example.org/docs', '_blank');
    expect(tab.opener).toBeNull();
    expect(open).not.toHaveBeenCalled();
    // Only web addresses go to the browser's tabs.
    fireEvent.click(screen.getByText('Call'));
    expect(open).toHaveBeenCalledWith('tel:+15550100');
    // A blocked tab leaves it to the program's opener.
    tabs.open.mockReturnValueOnce(null);
    fireEvent.click(screen.getByText('Docs'));
    expect(open).toHaveBeenLastCalledWith('https://example.org/docs');
  });

  it('says why when the opener fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    configureLinks(() => Promise.reject(new Error('No program opens web addresses on this computer.')));
    render(<ExtLink href="https://example.org/docs">Docs</ExtLink>);
    fireEvent.click(screen.getByText('Docs'));
    await act(async () => {});
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({
      level: 'error',
      title: "Couldn't open the link",
      message: 'No program opens web addresses on this computer. (https://example.org/docs)',
    });
  });

  it('does not claim an address was copied on a page without a clipboard', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    render(<ExtLink href="mailto:help@example.org">Mail</ExtLink>);
    fireEvent.click(screen.getByText('Mail'));
    await act(async () => {});
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({ level: 'error', title: "Couldn't copy the address" });
  });
});

describe('avatar stack', () => {
  it('shows four avatars, a +N bubble and opens a speaker', () => {
    const onOpen = vi.fn();
    const speakers = ['Ada Lovelace', 'Bo', '', 'Cy', 'Di', 'Ed'].map((label, i) => ({ id: `s${i}`, label }));
    render(<AvatarStack speakers={speakers} onOpen={onOpen} />);
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Open Ada Lovelace', 'Open Bo', 'Open Unnamed voice', 'Open Cy']);
    expect(buttons[0]!.textContent).toBe('AL');
    expect(screen.getByText('+2')).toBeTruthy();
    fireEvent.click(buttons[1]!);
    expect(onOpen).toHaveBeenCalledWith(speakers[1]);
  });
});

describe('toast card', () => {
  it('does not count hovered time and is removed 180 ms after expiring', () => {
    vi.useFakeTimers();
    const onRemove = vi.fn();
    const toast = { id: 7, level: 'error' as const, title: 'Import failed', actions: [], duration: 8000 };
    render(<ToastCard toast={toast} onRemove={onRemove} />);
    const card = screen.getByRole('alert');
    act(() => vi.advanceTimersByTime(4000));
    fireEvent.pointerEnter(card);
    act(() => vi.advanceTimersByTime(20_000));
    fireEvent.pointerLeave(card);
    act(() => vi.advanceTimersByTime(3950));
    expect(card.getAttribute('data-closing')).toBe('false');
    act(() => vi.advanceTimersByTime(100));
    expect(card.getAttribute('data-closing')).toBe('true');
    act(() => vi.advanceTimersByTime(179));
    expect(onRemove).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onRemove).toHaveBeenCalledWith(7);
  });
});
