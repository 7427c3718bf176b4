// The pieces every speaker-picking palette is built from: the modal shell,
// header, search field, group labels, person and action rows, empty state.
//   <PaletteShell onClose={close} label="Who said this?">…</PaletteShell>
import { forwardRef, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Check, CornerDownLeft, Search } from 'lucide-react';
import { cn, Tooltip, useFocusTrap } from '../../../../components/shared';
import { speakerColorVar } from '../../../../format/speaker';
import { SpeakerAvatar } from '../SpeakerAvatar';
import type { RowTag } from './listing';
import { confidenceBand, meterFraction } from './verdict';

export function PaletteShell({ label, onClose, children }: { label: string; onClose(): void; children: ReactNode }) {
  const dialog = useRef<HTMLDivElement | null>(null);
  useFocusTrap(dialog, true);
  return createPortal(
    <div
      className="fixed inset-0 z-50 bg-black/30 backdrop-blur-[2px]"
      data-testid="palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="mx-auto mt-[12vh] flex w-full max-w-[33.75rem] flex-col overflow-hidden rounded-lg border border-line bg-elevated shadow-lg"
        style={{ maxHeight: 'min(72vh, 36.25rem)' }}
        onMouseDown={(e) => e.stopPropagation()}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

export function PaletteHeaderBlock({ title, hint }: { title: string; hint: string }) {
  return (
    <div className="px-4 pb-2 pt-3">
      <div className="text-2xs font-semibold uppercase tracking-wide text-ink-3">{title}</div>
      <div className="text-sm text-ink-2">{hint}</div>
    </div>
  );
}

export const matchesText = (n: number) => `${n} ${n === 1 ? 'match' : 'matches'}`;

export interface PaletteSearchProps {
  value: string;
  placeholder: string;
  matchCount: number;
  onChange(value: string): void;
  onKeyDown(e: React.KeyboardEvent<HTMLInputElement>): void;
}

export const PaletteSearch = forwardRef<HTMLInputElement, PaletteSearchProps>(function PaletteSearch(
  { value, placeholder, matchCount, onChange, onKeyDown },
  ref,
) {
  return (
    <div className="flex items-center gap-2 border-b border-line px-4 py-2">
      <Search size={14} aria-hidden className="text-ink-3" />
      <input
        ref={ref}
        autoFocus
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={placeholder}
        autoComplete="off"
        spellCheck={false}
        className="min-w-0 flex-1 bg-transparent text-sm text-ink placeholder:text-ink-4 focus:outline-none"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {value.trim() !== '' && <span className="text-xs text-ink-3">{matchesText(matchCount)}</span>}
    </div>
  );
});

export function GroupLabel({ children }: { children: ReactNode }) {
  return <div className="px-4 pb-1 pt-2 text-2xs font-semibold uppercase tracking-wide text-ink-3">{children}</div>;
}

export function Divider() {
  return <div role="separator" className="my-1 border-t border-line" />;
}

export function EmptyState({ title, hint, icon = true }: { title: string; hint: string; icon?: boolean }) {
  return (
    <div className="flex flex-col items-center gap-1 px-4 py-6 text-center">
      {icon && <span aria-hidden className="mb-1 h-8 w-8 rounded-full border border-dashed border-line-strong" />}
      <div className="text-sm font-medium text-ink">{title}</div>
      <div className="text-xs text-ink-3">{hint}</div>
    </div>
  );
}

/** A small arc of how close a voice is; the band names it. */
export function ConfidenceRing({ confidence, size = 14 }: { confidence: number; size?: number }) {
  const band = confidenceBand(confidence);
  const r = size / 2 - 1.5;
  const c = 2 * Math.PI * r;
  return (
    <Tooltip content={band}>
      <svg role="img" aria-label={band} width={size} height={size} viewBox={`0 0 ${size} ${size}`}>
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--line)" strokeWidth={2} />
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke={band === 'Strong' ? 'var(--good)' : 'var(--mic)'}
          strokeWidth={2}
          strokeDasharray={`${c * meterFraction(confidence)} ${c}`}
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
        />
      </svg>
    </Tooltip>
  );
}

const tagTone = { accent: 'bg-accent-soft text-accent-ink', neutral: 'bg-sunken text-ink-3', warn: 'bg-warn/15 text-warn-ink' };

export function Tag({ tag }: { tag: RowTag }) {
  const chip = <span className={cn('rounded px-1.5 py-px text-2xs font-medium', tagTone[tag.tone])}>{tag.text}</span>;
  return tag.tooltip ? <Tooltip content={tag.tooltip}>{chip}</Tooltip> : chip;
}

interface RowShellProps {
  selected: boolean;
  onPick(): void;
  onHover(): void;
  children: ReactNode;
  label?: string;
}

function RowShell({ selected, onPick, onHover, children, label }: RowShellProps) {
  return (
    <div
      role="option"
      aria-selected={selected}
      aria-label={label}
      data-selected={selected ? 'true' : undefined}
      className={cn('relative flex cursor-pointer items-center gap-2 px-4 py-1.5 text-sm', selected && 'bg-hover')}
      onMouseEnter={onHover}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPick}
    >
      {selected && <span aria-hidden className="absolute inset-y-0 left-0 w-[3px] bg-accent" />}
      {children}
      {selected && <CornerDownLeft aria-hidden size={12} className="ml-auto shrink-0 text-ink-4" />}
    </div>
  );
}

export interface PersonRowProps {
  speaker: { id: string; label: string | null; color?: unknown };
  selected: boolean;
  current?: boolean;
  confidence?: number;
  tags?: RowTag[];
  after?: ReactNode;
  onPick(): void;
  onHover(): void;
}

export function PersonRow({ speaker, selected, current = false, confidence = 0, tags = [], after, onPick, onHover }: PersonRowProps) {
  const label = speaker.label?.trim() || 'Unnamed voice';
  return (
    <RowShell selected={selected} onPick={onPick} onHover={onHover} label={label}>
      <span className="inline-flex rounded-full" style={current ? { boxShadow: `0 0 0 2px ${speakerColorVar(speaker.color, speaker.id)}` } : undefined}>
        <SpeakerAvatar speaker={speaker} size={24} />
      </span>
      <span className={cn('truncate', !speaker.label && 'italic text-ink-3')}>{label}</span>
      {confidence > 0 && <ConfidenceRing confidence={confidence} />}
      {tags.map((t) => (
        <Tag key={t.text} tag={t} />
      ))}
      {after}
      {current && (
        <span className="ml-1 inline-flex items-center gap-0.5 rounded bg-sunken px-1.5 text-2xs text-ink-2">
          <Check size={10} aria-hidden />
          current
        </span>
      )}
    </RowShell>
  );
}

export function ActionRow({
  icon,
  label,
  tone = 'neutral',
  selected,
  onPick,
  onHover,
}: {
  icon: ReactNode;
  label: ReactNode;
  tone?: 'accent' | 'warn' | 'neutral';
  selected: boolean;
  onPick(): void;
  onHover(): void;
}) {
  const tint = tone === 'accent' ? 'bg-accent-soft text-accent-ink' : tone === 'warn' ? 'bg-warn/15 text-warn-ink' : 'bg-sunken text-ink-2';
  return (
    <RowShell selected={selected} onPick={onPick} onHover={onHover}>
      <span aria-hidden className={cn('inline-flex h-6 w-6 items-center justify-center rounded', tint)}>
        {icon}
      </span>
      <span className="truncate">{label}</span>
    </RowShell>
  );
}
