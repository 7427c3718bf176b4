// Choosing whom a speaker merges into: a searchable list of everyone else.
import { useMemo, useRef, useState } from 'react';
import { Modal, cn, useListNavigation } from '../../../components/shared';
import { SpeakerAvatar } from '../../meeting/speakers/SpeakerAvatar';
import { SpeakerName } from '../SpeakerListRow';
import type { SpeakerEntry } from '../types';
import { mergeMatches } from './profileText';

export function MergePalette({ fromLabel, targets, onPick, onClose }: { fromLabel: string | null; targets: SpeakerEntry[]; onPick(t: SpeakerEntry): void; onClose(): void }) {
  const [search, setSearch] = useState('');
  const list = useRef<HTMLUListElement | null>(null);
  const matches = useMemo(() => mergeMatches(targets, search), [targets, search]);
  const keys = useMemo(() => matches.map((m) => m.id), [matches]);
  const nav = useListNavigation(keys, {
    listRef: list,
    onClose,
    onChoose: (id) => {
      const t = matches.find((m) => m.id === id);
      if (t) onPick(t);
    },
  });
  const empty =
    targets.length === 0
      ? { title: 'No people yet', body: 'There is no one to merge into yet.' }
      : matches.length === 0
        ? { title: 'No one matches that', body: `Nothing for “${search.trim()}”.` }
        : null;
  return (
    <Modal label="Merge into" placement="top" onClose={onClose} className="w-[26rem] p-3">
      <div className="text-sm font-semibold text-ink">Merge into</div>
      <div className="mb-2 text-xs text-ink-3">{`From ${fromLabel ?? 'Unnamed voice'}`}</div>
      <input
        autoFocus
        type="text"
        value={search}
        placeholder="Search people…"
        aria-label="Search people…"
        className="h-8 w-full rounded-md border border-line bg-elevated px-2 text-sm text-ink placeholder:text-ink-4 focus:outline-none"
        onChange={(e) => {
          setSearch(e.target.value);
          nav.reset();
        }}
        onKeyDown={nav.onKeyDown}
      />
      {empty ? (
        <div className="py-6 text-center">
          <div className="text-sm text-ink">{empty.title}</div>
          <div className="text-xs text-ink-3">{empty.body}</div>
        </div>
      ) : (
        <ul ref={list} role="listbox" aria-label="People" className="custom-scrollbar mt-2 flex max-h-72 flex-col overflow-y-auto">
          {matches.map((t, i) => (
            <li key={t.id} role="option" aria-selected={i === nav.selectedIndex} data-selected={i === nav.selectedIndex}>
              <button
                type="button"
                className={cn('flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm', i === nav.selectedIndex ? 'bg-hover' : 'hover:bg-hover')}
                onMouseEnter={() => nav.select(t.id)}
                onClick={() => onPick(t)}
              >
                <SpeakerAvatar speaker={t} size={22} />
                <SpeakerName entry={t} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}
