// A tag as a small coloured chip, its colours taken from the tag's hue in
// OKLCH, so every tag keeps one recognisable colour in every view.
//
//   <TagChip tag={tag} size="sm" />
import type { ReactNode } from 'react';
import { cn } from '../shared/cn';

export interface ChipTag {
  name: string;
  hue?: number | null;
}

const hueOf = (tag: ChipTag) => (typeof tag.hue === 'number' && Number.isFinite(tag.hue) ? tag.hue : 0);

export function tagColors(tag: ChipTag): { background: string; color: string; dot: string } {
  const hue = hueOf(tag);
  return {
    background: `oklch(0.94 0.04 ${hue})`,
    color: `oklch(0.38 0.12 ${hue})`,
    dot: `oklch(0.62 0.14 ${hue})`,
  };
}

export function TagDot({ tag, className }: { tag: ChipTag; className?: string }) {
  return (
    <span aria-hidden className={cn('inline-block size-2 shrink-0 rounded-full', className)} style={{ background: tagColors(tag).dot }} />
  );
}

export function TagChip({
  tag,
  size = 'md',
  children,
  className,
}: {
  tag: ChipTag;
  size?: 'sm' | 'md';
  /** Extra content at the chip's end (a remove button). */
  children?: ReactNode;
  className?: string;
}) {
  const { background, color } = tagColors(tag);
  return (
    <span
      data-testid="tag-chip"
      className={cn(
        'inline-flex max-w-full items-center gap-1 rounded-full font-medium',
        size === 'sm' ? 'h-5 px-2 text-2xs' : 'h-6 px-2.5 text-xs',
        className,
      )}
      style={{ background, color }}
    >
      <span className="truncate">{tag.name}</span>
      {children}
    </span>
  );
}
