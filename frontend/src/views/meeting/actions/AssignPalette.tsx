// The modal palette that assigns an action point (or a suggestion, which it
// accepts) to a person.
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { UserMinus } from 'lucide-react';
import { Avatar } from '../../../components/shared/Avatar';
import { SearchField } from '../../../components/shared/Controls';
import { cn } from '../../../components/shared/cn';
import { useClickOutside, useFocusTrap, useListNavigation } from '../../../components/shared/hooks';
import type { Id, RosterSpeaker } from '../types';
import { assignEntries, type AssignEntry } from './assignEntries';
import type { ActionPoint } from './useActionPoints';

export interface AssignTarget {
  kind: 'item' | 'suggestion';
  point: ActionPoint;
}

export function AssignPalette({
  target,
  speakers,
  participantIds,
  onPick,
  onClose,
}: {
  target: AssignTarget;
  speakers: readonly RosterSpeaker[];
  participantIds: ReadonlySet<Id>;
  onPick(speakerId: Id | null): void;
  onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const card = useRef<HTMLDivElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const assignee = target.point.assigneeSpeakerId;
  const list = useMemo(
    () => assignEntries(speakers, participantIds, query, assignee !== null),
    [speakers, participantIds, query, assignee],
  );
  const keys = useMemo(() => list.entries.map((e) => e.key), [list]);
  const choose = (key: string) => {
    const entry = list.entries.find((e) => e.key === key);
    if (entry) onPick(entry.kind === 'person' ? entry.speaker.id : null);
  };
  const nav = useListNavigation(keys, { onChoose: choose, onClose, listRef });
  useFocusTrap(card, true);
  useClickOutside(card, true, onClose);

  // The selection starts on the current assignee, once the people have loaded.
  const placed = useRef(false);
  useEffect(() => {
    if (placed.current || !assignee || !keys.includes(assignee)) return;
    placed.current = true;
    nav.select(assignee);
  }, [keys]);
  // Typing starts over at the first entry of the new list.
  const typed = useRef(false);
  useEffect(() => {
    if (!typed.current) return;
    placed.current = true;
    nav.reset();
  }, [query]);

  const people = list.entries.filter((e): e is Extract<AssignEntry, { kind: 'person' }> => e.kind === 'person');
  const q = query.trim();
  return createPortal(
    <div className="fixed inset-0 z-[1040] flex items-start justify-center bg-black/20 pt-[15vh]">
      <div
        ref={card}
        role="dialog"
        aria-label="Assign action"
        className="w-[26rem] max-w-[90vw] rounded-xl border border-line bg-overlay text-ink"
        style={{ boxShadow: 'var(--overlay-shadow)' }}
        onKeyDown={nav.onKeyDown}
      >
        <div className="border-b border-line px-4 pb-3 pt-3">
          <p className="text-xs font-medium text-ink-3">Assign action</p>
          <p className="mt-1 line-clamp-2 text-sm text-ink">{target.point.description}</p>
          <div className="mt-2 flex items-center gap-2">
            <SearchField
              value={query}
              autoFocus
              placeholder="Search people…"
              className="flex-1"
              onChange={(value) => {
                typed.current = true;
                setQuery(value);
              }}
            />
            <span className="text-xs tabular-nums text-ink-3">{list.matches}</span>
          </div>
        </div>
        <div ref={listRef} role="listbox" className="max-h-80 overflow-y-auto p-1.5">
          {list.entries.length === 0 ? (
            <div className="px-3 py-6 text-center">
              <p className="text-sm font-medium text-ink">{q ? 'No one matches that' : 'No people yet'}</p>
              <p className="mt-1 text-xs text-ink-3">
                {q ? `Nothing for “${q}”.` : 'Add a participant on this call first, then assign.'}
              </p>
            </div>
          ) : (
            list.entries.map((entry, i) => {
              const selected = nav.selectedKey === entry.key;
              const groupStart =
                list.showGroups && entry.kind === 'person' && (i === 0 || people[i - 1]?.group !== entry.group);
              return (
                <div key={entry.key}>
                  {groupStart && (
                    <p className="px-2.5 pb-1 pt-2 text-2xs font-medium uppercase tracking-wide text-ink-4">
                      {entry.group === 'here' ? 'In this meeting' : 'Other people'}
                    </p>
                  )}
                  {entry.kind === 'unassign' && people.length > 0 && <hr className="my-1 border-line" />}
                  <button
                    type="button"
                    role="option"
                    aria-selected={selected}
                    data-selected={selected}
                    className={cn(
                      'flex w-full items-center gap-2 rounded-md px-2.5 py-1.5 text-left text-sm',
                      selected ? 'bg-hover' : 'hover:bg-hover',
                      entry.kind === 'unassign' && 'text-warn',
                    )}
                    onMouseEnter={() => nav.select(entry.key)}
                    onClick={() => choose(entry.key)}
                  >
                    {entry.kind === 'person' ? (
                      <>
                        <Avatar speaker={entry.speaker} size={20} />
                        <span className="truncate">{entry.speaker.label?.trim() || 'Unnamed voice'}</span>
                      </>
                    ) : (
                      <>
                        <UserMinus size={14} aria-hidden />
                        <span>Unassign</span>
                      </>
                    )}
                  </button>
                </div>
              );
            })
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
