// The notes tab (a lazily loaded chunk): the meeting notes editor and the
// list of transcript notes.
import { useCallback, useMemo, useRef } from 'react';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { TimelineItem } from '../transcript/layout';
import type { Id, TranscriptLine } from '../types';
import { MarkdownEditor, type MarkdownEditorHandle } from '../summary/editor/MarkdownEditor';
import { numberNotes } from './numbering';
import { TranscriptNotesList } from './TranscriptNotesList';
import { useMeetingNotes } from './useMeetingNotes';
import { useNotes, type PaneNotes } from './useNotes';

export interface NotesTabProps {
  meetingId: Id;
  /** The note "Open in notes" marked, for its 1600 ms highlight. */
  focusedNoteId: Id | null;
  /** The pane's notes context (numbered over its own timeline); the tab numbers the stored lines without it. */
  notes?: PaneNotes;
  /** The notes tab is the one shown (the editor takes the focus). */
  active?: boolean;
  /** The pane's "Go to line" (it may clear its speaker filter first). */
  onGoToLine?(line: TranscriptLine): void;
  /** The pane's line by identifier (live lines included); the stored lines without it. */
  lineOf?(segmentId: Id): TranscriptLine | undefined;
}

const PLACEHOLDER_SCHEDULED = 'Jot down anything ahead of this meeting. Your notes stay with it once recording starts…';
const PLACEHOLDER = 'Jot down anything you want to remember from this meeting…';

export function NotesTab({ meetingId, focusedNoteId, notes, active = false, onGoToLine, lineOf }: NotesTabProps) {
  const detail = useMeetingDetailContext();
  const own = useNotes(meetingId);
  const fallback = useMemo(() => {
    if (notes) return null;
    const items: TimelineItem[] = detail.segments.map((line) => ({
      kind: 'segment',
      key: `s:${line.id}`,
      time: line.startTime,
      line,
      notes: detail.notes.filter((n) => n.segmentId === line.id),
    }));
    for (const note of detail.notes)
      if (!note.segmentId && note.startTime !== null) items.push({ kind: 'note', key: `n:${note.id}`, time: note.startTime, note });
    items.sort((a, b) => a.time - b.time);
    return numberNotes(items).list;
  }, [notes, detail.segments, detail.notes]);
  const pane: PaneNotes = notes ?? {
    ...own,
    numbered: fallback ?? [],
    meetingStart: detail.meeting?.source === 'imported' ? null : (detail.meeting?.startedAt ?? null),
    onOpenInNotes: () => {},
  };

  const lines = useMemo(() => new Map(detail.segments.map((s) => [s.id, s as TranscriptLine])), [detail.segments]);
  const speakers = useMemo(() => new Map(detail.speakers.map((s) => [s.id, s])), [detail.speakers]);
  const findLine = lineOf ?? ((id: Id) => lines.get(id));
  const goToLine =
    onGoToLine ??
    ((line: TranscriptLine) => {
      detail.transcriptScroll.current.detachAutoScroll?.();
      detail.transcriptScroll.current.navigateToTime?.(line.startTime);
    });

  return (
    <div className="mx-auto w-full max-w-2xl px-6 py-5">
      <MeetingNotesEditor
        key={meetingId}
        meetingId={meetingId}
        stored={detail.meeting?.humanNotes ?? ''}
        scheduled={detail.meeting?.state === 'scheduled'}
        compact={pane.numbered.length > 0}
        active={active}
      />
      <TranscriptNotesList
        numbered={pane.numbered}
        notes={pane}
        lineOf={findLine}
        speakerOf={(id) => speakers.get(id)}
        focusedNoteId={focusedNoteId}
        onGoToLine={goToLine}
      />
    </div>
  );
}

function MeetingNotesEditor({
  meetingId,
  stored,
  scheduled,
  compact,
  active,
}: {
  meetingId: Id;
  stored: string;
  scheduled: boolean;
  compact: boolean;
  active: boolean;
}) {
  const editor = useRef<MarkdownEditorHandle | null>(null);
  const adopt = useCallback((text: string) => editor.current?.setMarkdown(text), []);
  const saving = useMeetingNotes(meetingId, stored, adopt);
  const initial = useRef(stored);
  const focusWhenActive = useCallback(
    (handle: MarkdownEditorHandle | null) => {
      editor.current = handle;
      if (handle && active) handle.focus();
    },
    [active],
  );
  return (
    <MarkdownEditor
      handle={focusWhenActive}
      markdown={initial.current}
      hardBreaks
      placeholder={scheduled ? PLACEHOLDER_SCHEDULED : PLACEHOLDER}
      onChange={saving.change}
      onBlur={saving.flush}
      contentClassName={compact ? 'min-h-[6.5rem]' : 'min-h-[50vh]'}
    />
  );
}
