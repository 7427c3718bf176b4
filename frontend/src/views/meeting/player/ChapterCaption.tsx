// The chapter controls in the player bar's caption: stepping between
// chapters, the name of the shown chapter (or the count), and the index of
// all chapters in which they are renamed, deleted and added.
import { useEffect, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight, Pencil, Plus, Trash2 } from 'lucide-react';
import { IconButton } from '../../../components/shared/Buttons';
import { Spinner } from '../../../components/shared/Frame';
import { Popover } from '../../../components/shared/Popover';
import { cn } from '../../../components/shared/cn';
import { clock } from '../../../format/durations';
import { chapterCount, stepTarget } from './chapterRules';
import type { ChaptersEditor } from './useChaptersEditor';

export interface ChapterCaptionProps {
  editor: ChaptersEditor;
  regenerating: boolean;
  /** Chapters can be renamed, deleted and added (a meeting identifier, no regeneration). */
  editable: boolean;
  playhead: number;
  onSeek(seconds: number): void;
}

const untitled = (title: string) => (title.trim() === '' ? 'Untitled chapter' : title);

export function ChapterCaption({ editor, regenerating, editable, playhead, onSeek }: ChapterCaptionProps) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  const chapters = editor.decoratedChapters;
  const editing = editor.editingDecoratedIndex;
  const shownIndex = editor.highlightChapterIndex ?? editor.activeChapterIndex;
  const shown = chapters.find((c) => c.index === shownIndex) ?? null;
  const preview = editor.highlightChapterIndex !== null && editor.highlightChapterIndex !== editor.activeChapterIndex;

  // An edit started anywhere (the timeline's menu, the transcript) opens the index.
  useEffect(() => {
    if (editing !== null) setOpen(true);
  }, [editing]);

  const close = () => {
    if (editor.editingDecoratedIndex !== null) editor.handleTitleCommit();
    setOpen(false);
  };
  const step = (direction: -1 | 1) => {
    const target = stepTarget(chapters, shownIndex, direction);
    if (target) onSeek(target.atSeconds);
  };

  const name = regenerating ? (
    <span className="inline-flex items-center gap-1.5 text-ink-3">
      <Spinner size={12} />
      Reworking chapters
    </span>
  ) : shown ? (
    <span className={cn('inline-flex min-w-0 items-center gap-1.5', preview ? 'text-ink-3 italic' : 'text-ink-2')}>
      <span className="rounded-sm bg-sunken px-1 text-2xs tabular-nums text-ink-3">{shown.index}</span>
      <span className="truncate">{untitled(shown.title)}</span>
    </span>
  ) : (
    <span className={cn('text-ink-3', chapters.length === 0 && 'opacity-0 group-hover:opacity-100 group-focus-within:opacity-100')}>
      {chapterCount(chapters.length)}
    </span>
  );

  return (
    <div className="group flex min-w-0 items-center gap-0.5">
      {chapters.length > 0 && !regenerating && (
        <IconButton
          size="xs"
          icon={<ChevronLeft size={14} />}
          label="Previous chapter"
          disabled={stepTarget(chapters, shownIndex, -1) === null}
          onClick={() => step(-1)}
        />
      )}
      <button
        ref={anchor}
        type="button"
        className="min-w-0 rounded-sm px-1 text-xs hover:bg-hover"
        aria-expanded={open}
        onPointerEnter={() => editor.setCaptionHovered(true)}
        onPointerLeave={() => editor.setCaptionHovered(false)}
        onClick={() => (open ? close() : setOpen(true))}
      >
        {name}
      </button>
      {chapters.length > 0 && !regenerating && (
        <IconButton size="xs" icon={<ChevronRight size={14} />} label="Next chapter" onClick={() => step(1)} />
      )}
      <Popover anchor={anchor} open={open} onClose={close} side="above" align="start">
        <div role="list" aria-label="Chapters" className="max-h-[14rem] w-72 overflow-y-auto p-1 text-sm">
          {chapters.map((c) =>
            c.index === editing ? (
              <TitleField key={c.index} editor={editor} time={clock(c.atSeconds)} />
            ) : (
              <div key={c.index} role="listitem" className="group/row flex items-center gap-1 rounded-sm hover:bg-[var(--bg-overlay-hover)]">
                <button
                  type="button"
                  aria-label={`Jump to ${untitled(c.title)}`}
                  aria-current={c.index === editor.activeChapterIndex || undefined}
                  className={cn('flex min-w-0 flex-1 items-center gap-2 px-2 py-1 text-left', c.index === editor.activeChapterIndex && 'rounded-sm bg-sunken font-medium text-ink')}
                  onClick={() => {
                    onSeek(c.atSeconds);
                    setOpen(false);
                  }}
                >
                  <span className="w-12 shrink-0 tabular-nums text-ink-3">{clock(c.atSeconds)}</span>
                  <span className="truncate">{untitled(c.title)}</span>
                </button>
                {editable && (
                  <span className="flex opacity-0 group-hover/row:opacity-100 group-focus-within/row:opacity-100">
                    <IconButton size="xs" icon={<Pencil size={12} />} label={`Rename ${untitled(c.title)}`} tooltip="Rename chapter" onClick={() => editor.handleTitleClick(c.index)} />
                    <IconButton size="xs" icon={<Trash2 size={12} />} label={`Delete ${untitled(c.title)}`} tooltip="Delete chapter" onClick={() => editor.handleDeleteChapter(c.index)} />
                  </span>
                )}
              </div>
            ),
          )}
          {editable && (
            <button
              type="button"
              className="flex w-full items-center gap-2 rounded-sm px-2 py-1 text-left text-ink-2 hover:bg-[var(--bg-overlay-hover)]"
              onClick={() => editor.handleAddChapterAtPlayhead()}
            >
              <Plus size={12} />
              <span>Add chapter at the playhead</span>
              <span className="ml-auto tabular-nums text-ink-3">{clock(playhead)}</span>
            </button>
          )}
        </div>
      </Popover>
    </div>
  );
}

function TitleField({ editor, time }: { editor: ChaptersEditor; time: string }) {
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  return (
    <div role="listitem" className="flex items-center gap-2 px-2 py-1">
      <span className="w-12 shrink-0 tabular-nums text-ink-3">{time}</span>
      <input
        ref={input}
        className="min-w-0 flex-1 rounded-sm border border-line bg-bg px-1.5 py-0.5 text-sm text-ink outline-none focus:border-accent"
        value={editor.editingPendingTitle}
        placeholder="Chapter title"
        aria-label="Chapter title"
        onChange={(e) => editor.handleTitleChange(e.target.value)}
        onBlur={() => editor.handleTitleCommit()}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            editor.handleTitleCommit();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            editor.handleTitleCancel();
          }
        }}
      />
    </div>
  );
}
