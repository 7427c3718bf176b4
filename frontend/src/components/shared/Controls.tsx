// Small controls: segmented control, switch and the search field.
//   <Switch checked={on} onChange={setOn} aria-label="Enable" />

import { useRef, type ReactNode } from 'react';
import { Search, X } from 'lucide-react';
import { cn } from './cn';

export interface SegmentOption<V extends string> {
  value: V;
  label: ReactNode;
  icon?: ReactNode;
  disabled?: boolean;
}

export function SegmentedControl<V extends string>({
  value,
  options,
  onChange,
  fullWidth = false,
  className,
}: {
  value: V;
  options: readonly SegmentOption<V>[];
  onChange: (value: V) => void;
  fullWidth?: boolean;
  className?: string;
}) {
  return (
    <div role="group" className={cn('inline-flex rounded-md bg-sunken p-0.5', fullWidth && 'flex w-full', className)}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          aria-pressed={o.value === value}
          disabled={o.disabled}
          data-press="subtle"
          className={cn(
            'inline-flex h-7 items-center justify-center gap-1.5 rounded-sm px-2.5 text-xs disabled:opacity-50',
            fullWidth && 'flex-1',
            o.value === value ? 'bg-elevated text-ink shadow-sm' : 'text-ink-3 hover:text-ink',
          )}
          onClick={() => o.value !== value && onChange(o.value)}
        >
          {o.icon}
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Switch({
  checked,
  onChange,
  disabled,
  className,
  ...aria
}: {
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
  className?: string;
  'aria-label'?: string;
  'aria-labelledby'?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      disabled={disabled}
      data-press="none"
      className={cn(
        'relative inline-flex h-[18px] w-8 shrink-0 items-center rounded-full transition-colors disabled:opacity-50',
        checked ? 'bg-accent' : 'bg-line-strong',
        className,
      )}
      onClick={() => onChange(!checked)}
      {...aria}
    >
      <span
        className={cn('inline-block h-3.5 w-3.5 rounded-full bg-white shadow-sm transition-transform', checked ? 'translate-x-4' : 'translate-x-0.5')}
      />
    </button>
  );
}

export function SearchField({
  value,
  onChange,
  placeholder = 'Search',
  className,
  autoFocus,
}: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  className?: string;
  autoFocus?: boolean;
}) {
  const input = useRef<HTMLInputElement | null>(null);
  return (
    <div className={cn('relative flex items-center', className)}>
      <Search size={13} aria-hidden className="pointer-events-none absolute left-2 text-ink-3" />
      <input
        ref={input}
        type="text"
        value={value}
        placeholder={placeholder}
        autoFocus={autoFocus}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        className="h-7 w-full rounded-md border border-line bg-elevated pl-7 pr-7 text-sm text-ink placeholder:text-ink-4 focus:border-line-strong focus:outline-none"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && value !== '') {
            e.preventDefault();
            onChange('');
          }
        }}
      />
      {value !== '' && (
        <button
          type="button"
          aria-label="Clear search"
          className="absolute right-1.5 inline-flex h-4 w-4 items-center justify-center rounded-full text-ink-3 hover:text-ink"
          onClick={() => {
            onChange('');
            input.current?.focus();
          }}
        >
          <X size={12} aria-hidden />
        </button>
      )}
    </div>
  );
}
