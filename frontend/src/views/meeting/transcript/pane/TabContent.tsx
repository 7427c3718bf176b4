// The content under the tab bar: the active tab, with the notes and actions
// tabs kept mounted while hidden so that their editing state survives.
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { ActionsTab } from '../../actions/ActionsTab';
import { InsightsTab } from '../../insights/InsightsTab';
import { MediaTab } from '../../screenshots/MediaTab';
import type { Id, MeetingTab, TranscriptLine } from '../../types';
import { chunks } from '../../../../windows/chunks';
import { LazyView } from '../../../../windows/LazyView';
import type { NotesTabProps } from '../../notes/NotesTab';
import type { PaneNotes } from '../../notes/useNotes';

export interface TabContentProps {
  tab: MeetingTab;
  meetingId: Id;
  transcript: ReactNode;
  summary: ReactNode;
  focusedNoteId: Id | null;
  /** The pane's notes context, so the notes tab's list matches the markers on lines. */
  notes?: PaneNotes;
  onGoToLine?(line: TranscriptLine): void;
  lineOf?(segmentId: Id): TranscriptLine | undefined;
  insights: boolean;
  onViewInTranscript(screenshotId: Id): void;
}

/**
 * Whether the hidden notes tab is mounted yet: at once when it opens shown,
 * else only after the screen's first frame. Its rich-text editor takes as long
 * to build as the rest of the screen's first render, and a hidden tab has no
 * editing state to keep before it was ever shown.
 */
function useNotesMounted(shown: boolean): boolean {
  const [mounted, setMounted] = useState(shown);
  // Once shown it stays mounted, even when hidden again before the frame.
  if (shown && !mounted) setMounted(true);
  useEffect(() => {
    if (mounted) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setMounted(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [mounted]);
  return mounted || shown;
}

export function TabContent(p: TabContentProps) {
  const notesMounted = useNotesMounted(p.tab === 'notes');
  // The hidden actions tab depends on none of the lines: the same element
  // while the transcript changes, so a live line does not redraw it.
  const actionsActive = p.tab === 'actions';
  const actions = useMemo(() => <ActionsTab meetingId={p.meetingId} active={actionsActive} />, [p.meetingId, actionsActive]);
  const notesProps: NotesTabProps = {
    meetingId: p.meetingId,
    focusedNoteId: p.focusedNoteId,
    notes: p.notes,
    active: p.tab === 'notes',
    onGoToLine: p.onGoToLine,
    lineOf: p.lineOf,
  };
  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      {p.tab === 'transcript' && p.transcript}
      {p.tab === 'summary' && p.summary}
      <div hidden={p.tab !== 'notes'} className="min-h-0 flex-1 overflow-y-auto">
        {notesMounted && <LazyView chunk={chunks.notesTab} pick="NotesTab" props={notesProps} />}
      </div>
      <div hidden={p.tab !== 'actions'} className="min-h-0 flex-1 overflow-y-auto">
        {actions}
      </div>
      {p.tab === 'media' && <MediaTab meetingId={p.meetingId} onViewInTranscript={p.onViewInTranscript} />}
      {p.tab === 'insights' && p.insights && <InsightsTab meetingId={p.meetingId} />}
    </div>
  );
}

/** A sentence in place of a tab's content. */
export function PaneSentence({ children }: { children: ReactNode }) {
  return <p className="mx-auto max-w-md px-6 py-16 text-center text-sm text-ink-3">{children}</p>;
}
