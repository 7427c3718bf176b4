// One palette row: the kind icon, the highlighted text and, on the selected
// hit, the "↵" key cap. Rows are not buttons, so pressing one keeps the
// focus in the search input.
//   <PaletteRowView row={row} words={words} selected onHover={…} onChoose={…} />

import type { ReactNode } from 'react';
import { FileAudio, MessageSquareQuote, User } from 'lucide-react';
import { KeyCap } from '../../components/shared/Buttons';
import { cn } from '../../components/shared/cn';
import { splitHighlight } from './highlight';
import { segmentDetail, type PaletteItem } from './paletteItems';
import type { PaletteRow } from './paletteList';

function Marked({ text, words }: { text: string; words: readonly string[] }) {
  return (
    <>
      {splitHighlight(text, words).map((piece, i) =>
        piece.marked ? (
          <mark key={i} className="rounded-sm bg-accent-soft text-accent-ink">
            {piece.text}
          </mark>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}

function iconOf(item: PaletteItem): ReactNode {
  switch (item.kind) {
    case 'meeting':
      return <FileAudio size={15} aria-hidden />;
    case 'speaker':
      return <User size={15} aria-hidden />;
    case 'segment':
      return <MessageSquareQuote size={15} aria-hidden />;
    case 'action':
      return item.action.icon;
  }
}

function Texts({ item, words }: { item: PaletteItem; words: readonly string[] }) {
  const [main, detail]: [ReactNode, string | null] =
    item.kind === 'meeting'
      ? [<Marked text={item.title} words={words} />, item.detail]
      : item.kind === 'speaker'
        ? [<Marked text={item.name} words={words} />, item.detail]
        : item.kind === 'segment'
          ? [
              <>
                “<Marked text={item.snippet} words={words} />”
              </>,
              segmentDetail(item),
            ]
          : [item.action.label, null];
  return (
    <span className="flex min-w-0 flex-1 flex-col">
      <span className="truncate text-sm text-ink">{main}</span>
      {detail && <span className="truncate text-xs text-ink-3">{detail}</span>}
    </span>
  );
}

export interface PaletteRowViewProps {
  row: PaletteRow;
  words: readonly string[];
  selected: boolean;
  onHover(): void;
  onChoose(): void;
}

export function PaletteRowView({ row, words, selected, onHover, onChoose }: PaletteRowViewProps) {
  const { item } = row;
  return (
    <>
      {row.groupLabel && (
        <div role="presentation" className="px-3 pb-1 pt-2 text-2xs font-medium uppercase tracking-wide text-ink-3">
          {row.groupLabel}
        </div>
      )}
      <div
        role="option"
        aria-selected={selected}
        data-selected={selected}
        data-testid="palette-row"
        data-kind={item.kind}
        className={cn(
          'mx-1 flex cursor-pointer items-center gap-3 rounded-md px-2 py-1.5',
          selected ? 'bg-[var(--bg-overlay-hover)]' : '',
        )}
        onMouseEnter={onHover}
        onClick={onChoose}
      >
        <span className="flex size-6 shrink-0 items-center justify-center text-ink-3">{iconOf(item)}</span>
        <Texts item={item} words={words} />
        {item.kind === 'action'
          ? item.action.keys?.map((k) => <KeyCap key={k}>{k}</KeyCap>)
          : selected && <KeyCap>↵</KeyCap>}
      </div>
    </>
  );
}
