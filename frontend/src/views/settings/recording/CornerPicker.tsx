// "Screen corner": a small picture of a screen whose four quarters are radio
// buttons; the chosen quarter shows a card mark.
import { cn } from '../../../components/shared';
import { CORNERS, type Corner } from './notifications';

export interface CornerPickerProps {
  value: string;
  onChange(corner: Corner): void;
  disabled?: boolean;
}

export function CornerPicker({ value, onChange, disabled }: CornerPickerProps) {
  return (
    <div
      role="radiogroup"
      aria-label="Screen corner"
      className={cn('grid h-[4.375rem] w-28 grid-cols-2 grid-rows-2 overflow-hidden rounded-md border border-line-strong bg-sunken', disabled && 'opacity-50')}
    >
      {CORNERS.map((c) => {
        const chosen = c.value === value;
        const right = c.value.endsWith('Right');
        const bottom = c.value.startsWith('bottom');
        return (
          <button
            key={c.value}
            type="button"
            role="radio"
            aria-checked={chosen}
            aria-label={c.label}
            disabled={disabled}
            className={cn('relative flex p-1 hover:bg-hover', right ? 'justify-end' : 'justify-start', bottom ? 'items-end' : 'items-start')}
            onClick={() => !chosen && onChange(c.value)}
          >
            {chosen && <span aria-hidden className="block h-2.5 w-6 rounded-sm bg-accent shadow-sm" />}
          </button>
        );
      })}
    </div>
  );
}
