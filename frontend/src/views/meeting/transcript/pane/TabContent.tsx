// The content under the tab bar: the active tab, with the notes and actions
// tabs kept mounted while hidden so that their editing state survives.
import type { ReactNode } from 'react';
import { ActionsTab } from '../../actions/ActionsTab';
import { InsightsTab } from '../../insights/InsightsTab';
import { MediaTab } from '../../screenshots/MediaTab';
import type { Id, MeetingTab } from '../../types';
import { chunks } from '../../../../windows/chunks';
import { LazyView } from '../../../../windows/LazyView';
import type { NotesTabProps } from '../../notes/NotesTab';

export interface TabContentProps {
  tab: MeetingTab;
  meetingId: Id;
  transcript: ReactNode;
  summary: ReactNode;
  focusedNoteId: Id | null;
  insights: boolean;
  onViewInTranscript(screenshotId: Id): void;
}

export function TabContent(p: TabContentProps) {
  const notesProps: NotesTabProps = { meetingId: p.meetingId, focusedNoteId: p.focusedNoteId };
  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      {p.tab === 'transcript' && p.transcript}
      {p.tab === 'summary' && p.summary}
      <div hidden={p.tab !== 'notes'} className="min-h-0 flex-1 overflow-y-auto">
        <LazyView chunk={chunks.notesTab} pick="NotesTab" props={notesProps} />
      </div>
      <div hidden={p.tab !== 'actions'} className="min-h-0 flex-1 overflow-y-auto">
        <ActionsTab meetingId={p.meetingId} />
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
