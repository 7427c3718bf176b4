// The notes tab's list of numbered transcript notes: each with its editor,
// its details and "Go to line"; the note opened from a marker is scrolled to
// the centre and highlighted.
import { useEffect, useRef } from 'react';
import { Bot, CornerDownRight } from 'lucide-react';
import { IconButton } from '../../../components/shared/Buttons';
import { cn } from '../../../components/shared/cn';
import { speakerColorVar } from '../../../format/speaker';
import type { Id, RosterSpeaker, TranscriptLine } from '../types';
import { NoteEditor } from './NoteEditor';
import { noteTime } from './noteTime';
import type { NumberedNote, PaneNotes } from './useNotes';

export function TranscriptNotesList({
  numbered,
  notes,
  lineOf,
  speakerOf,
  focusedNoteId,
  onGoToLine,
}: {
  numbered: NumberedNote[];
  notes: PaneNotes;
  lineOf(segmentId: Id): TranscriptLine | undefined;
  speakerOf(speakerId: Id): RosterSpeaker | undefined;
  focusedNoteId: Id | null;
  onGoToLine(line: TranscriptLine): void;
}) {
  const focused = useRef<HTMLLIElement | null>(null);
  useEffect(() => {
    if (focusedNoteId) focused.current?.scrollIntoView?.({ block: 'center', behavior: 'smooth' });
  }, [focusedNoteId]);
  if (numbered.length === 0) return null;
  return (
    <section className="mt-8">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-ink">
        Transcript notes <span className="text-xs font-normal tabular-nums text-ink-3">{numbered.length}</span>
      </h3>
      <ol className="mt-2 space-y-1">
        {numbered.map(({ note, number, segmentId }) => {
          const line = segmentId ? lineOf(segmentId) : undefined;
          const time = note.startTime ?? line?.startTime ?? null;
          const speaker = line?.speakerId ? speakerOf(line.speakerId) : undefined;
          const isFocused = note.id === focusedNoteId;
          return (
            <li
              key={note.id}
              ref={isFocused ? focused : undefined}
              data-focused={isFocused || undefined}
              className={cn('group flex gap-3 rounded-md px-2 py-2 transition-colors', isFocused ? 'bg-accent-soft' : 'hover:bg-hover')}
            >
              <span className="w-5 shrink-0 pt-0.5 text-right text-xs font-semibold tabular-nums text-ink-3">{number}</span>
              <div className="min-w-0 flex-1">
                <NoteEditor note={note} notes={notes} />
                <p className="mt-0.5 flex min-w-0 items-center gap-1.5 text-xs text-ink-3">
                  {note.author && (
                    <span className="inline-flex items-center gap-1">
                      <Bot size={11} aria-hidden /> {note.author}
                    </span>
                  )}
                  {time !== null && <span className="tabular-nums">{noteTime(time, notes.meetingStart)}</span>}
                  {speaker?.label && (
                    <span className="shrink-0 font-medium" style={{ color: speakerColorVar(speaker.color, speaker.id) }}>
                      {speaker.label}
                    </span>
                  )}
                  {line && <span className="truncate">{line.text}</span>}
                </p>
              </div>
              {line && (
                <IconButton
                  icon={<CornerDownRight size={13} />}
                  label="Go to line"
                  size="xs"
                  className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                  onClick={() => onGoToLine(line)}
                />
              )}
            </li>
          );
        })}
      </ol>
    </section>
  );
}
