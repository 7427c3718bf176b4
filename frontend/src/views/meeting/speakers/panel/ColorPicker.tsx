// The 24 speaker colours in rows of 8, moved through with the arrow keys.
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { cn, useClickOutside } from '../../../../components/shared';
import { SPEAKER_COLOR_COUNT } from '../../../../format/speaker';

const ROW = 8;
const MARGIN = 8;

/** The swatch a key moves to from `at` (1..24), wrapping around the 24. */
export function moveSwatch(at: number, key: string): number | null {
  const step = key === 'ArrowRight' ? 1 : key === 'ArrowLeft' ? -1 : key === 'ArrowDown' ? ROW : key === 'ArrowUp' ? -ROW : 0;
  if (step === 0) return null;
  return ((((at - 1 + step) % SPEAKER_COLOR_COUNT) + SPEAKER_COLOR_COUNT) % SPEAKER_COLOR_COUNT) + 1;
}

export interface ColorPickerProps {
  anchor: HTMLElement | null;
  current: number;
  onPick(color: number): void;
  onClose(): void;
}

export function ColorPicker({ anchor, current, onPick, onClose }: ColorPickerProps) {
  const [focus, setFocus] = useState(current);
  const ref = useRef<HTMLDivElement | null>(null);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const [pos, setPos] = useState<{ top: number; left: number }>({ top: 0, left: 0 });
  useClickOutside(ref, true, onClose);
  useEffect(() => buttons.current[focus - 1]?.focus(), [focus]);
  useEffect(() => {
    const box = anchor?.getBoundingClientRect();
    const own = ref.current?.getBoundingClientRect();
    if (!box) return;
    const width = own?.width ?? 0;
    const height = own?.height ?? 0;
    // Kept 8 px inside the window.
    setPos({
      top: Math.max(MARGIN, Math.min(box.bottom + 4, window.innerHeight - height - MARGIN)),
      left: Math.max(MARGIN, Math.min(box.left, window.innerWidth - width - MARGIN)),
    });
  }, [anchor]);
  return createPortal(
    <div
      ref={ref}
      role="listbox"
      aria-label="Pick a colour for this speaker"
      className="fixed z-50 grid grid-cols-8 gap-1 rounded-md border border-line bg-elevated p-2 shadow-md"
      style={pos}
      onKeyDown={(e) => {
        const next = moveSwatch(focus, e.key);
        if (next !== null) {
          e.preventDefault();
          setFocus(next);
        } else if (e.key === 'Escape') {
          e.preventDefault();
          onClose();
        }
      }}
    >
      {Array.from({ length: SPEAKER_COLOR_COUNT }, (_, i) => i + 1).map((n) => (
        <button
          key={n}
          ref={(el) => {
            buttons.current[n - 1] = el;
          }}
          type="button"
          role="option"
          aria-selected={n === current}
          aria-label={n === current ? `Colour ${n} (current)` : `Colour ${n}`}
          tabIndex={n === focus ? 0 : -1}
          className={cn('flex h-5 w-5 items-center justify-center rounded-full text-2xs text-white', n === focus && 'ring-2 ring-accent')}
          style={{ background: `var(--color-speaker-${n})` }}
          onClick={() => onPick(n)}
        >
          {n === current ? '✓' : null}
        </button>
      ))}
    </div>,
    document.body,
  );
}
