// One stored dictation in the history: its time, text, word count and
// application; a click expands it in full with where it came from. Copy,
// clean up and delete sit over the row's right part on hover or focus, and
// under the text while expanded.
//
//   <DictationRow dictation={d} actions={actions} syncOn={false} />

import { useRef } from 'react';
import { Check, Copy, Sparkles, Trash2 } from 'lucide-react';
import { IconButton } from '../../components/shared/Buttons';
import { Spinner } from '../../components/shared/Frame';
import { cn } from '../../components/shared/cn';
import { useFlash } from '../../components/shared/hooks';
import { time } from '../../format/dates';
import { CleanUpMenu } from './CleanUpMenu';
import { hasDistinctCleaned, shownText, targetLabel, wordsLabel, type Dictation } from './dictationList';
import type { HistoryActions } from './historyActions';
import { rowFlagsOf, useRowFlags } from './rowFlags';

export const COPIED_MS = 2000;

export interface DictationRowProps {
  dictation: Dictation;
  actions: HistoryActions;
  syncOn: boolean;
}

export function DictationRow({ dictation: d, actions, syncOn }: DictationRowProps) {
  const flags = useRowFlags((s) => rowFlagsOf(s.rows, d.id));
  const set = useRowFlags((s) => s.set);
  const copied = useFlash(COPIED_MS);
  const cleanUp = useRef<HTMLSpanElement | null>(null);
  const distinct = hasDistinctCleaned(d);
  const spoken = flags.showingSpoken && distinct;
  const text = shownText(d, spoken);
  const pinned = flags.expanded || flags.refining || flags.menuOpen;

  const buttons = (
    <div className="flex items-center gap-0.5" data-testid="dictation-actions">
      <IconButton
        icon={copied.on ? <Check size={14} /> : <Copy size={14} />}
        label={copied.on ? 'Copied' : spoken ? 'Copy original' : 'Copy'}
        onClick={() => void actions.copy(text).then((done) => done && copied.raise())}
      />
      <span ref={cleanUp} className="inline-flex">
        <IconButton
        icon={flags.refining ? <Spinner size={14} /> : <Sparkles size={14} />}
        label={flags.refining ? 'Cleaning up…' : 'Clean up'}
        disabled={flags.refining}
        active={flags.menuOpen}
        onClick={() => set(d.id, { menuOpen: !flags.menuOpen })}
        />
      </span>
      <IconButton
        icon={<Trash2 size={14} />}
        label={syncOn ? 'Delete from this computer' : 'Delete dictation'}
        onClick={() => actions.remove(d.id)}
      />
      <CleanUpMenu
        anchor={cleanUp}
        open={flags.menuOpen}
        distinct={distinct}
        onPick={(source, profileId) => actions.refine(d.id, source, profileId)}
        onClose={() => set(d.id, { menuOpen: false })}
      />
    </div>
  );

  const origin = [d.refinedWith && `Cleaned up with ${d.refinedWith}`, d.syncedFrom && `From ${d.syncedFrom}`].filter(Boolean);

  return (
    <div data-testid="dictation-row" data-dictation-id={d.id} data-expanded={flags.expanded || undefined} className="group relative rounded-md hover:bg-hover/60 focus-within:bg-hover/60">
      <button
        type="button"
        aria-expanded={flags.expanded}
        className="grid w-full grid-cols-[4.5rem_1fr_5.5rem_6rem] items-baseline gap-3 px-3 py-2.5 text-left text-sm"
        onClick={() => set(d.id, { expanded: !flags.expanded })}
      >
        <span className="tabular-nums text-ink-3">{time(d.createdAt)}</span>
        <span data-testid="dictation-text" className={cn('text-ink', flags.expanded ? 'whitespace-pre-wrap break-words selectable-text' : 'truncate')}>
          {text}
        </span>
        <span className="text-ink-3 tabular-nums">{wordsLabel(d.wordCount)}</span>
        <span className="truncate text-ink-3">{targetLabel(d)}</span>
      </button>
      {!flags.expanded && (
        <div className={cn('absolute right-2 top-1.5 rounded-md bg-elevated shadow-sm', pinned ? 'flex' : 'hidden group-hover:flex group-focus-within:flex')}>
          {buttons}
        </div>
      )}
      {flags.expanded && (
        // A click on the detail that is not on a control folds the row up again.
        <div
          data-testid="dictation-detail"
          className="flex flex-wrap items-center gap-3 px-3 pb-2.5 pl-[calc(4.5rem+1.5rem)] text-xs text-ink-3"
          onClick={(e) => {
            if (!(e.target as HTMLElement).closest('button')) set(d.id, { expanded: false });
          }}
        >
          {buttons}
          {origin.length > 0 && <span>{origin.join(' · ')}</span>}
          {distinct && (
            <button type="button" className="underline underline-offset-2 hover:text-ink" onClick={() => set(d.id, { showingSpoken: !flags.showingSpoken })}>
              {flags.showingSpoken ? 'Show cleaned up' : 'Show original'}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
