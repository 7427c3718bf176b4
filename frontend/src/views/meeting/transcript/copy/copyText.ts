// What "Copy" puts on the clipboard for each tab, or null when there is
// nothing to copy yet.
import type { Bridge } from '../../../../bridge';
import type { Id, MeetingTab } from '../../types';
import { stripMarkdownEscapes } from '../../notes/copyText';
import { stripThinking } from '../../summary/thinking';

export type CopyTab = Extract<MeetingTab, 'transcript' | 'summary' | 'notes' | 'actions'>;

export const COPY_LABELS: Record<CopyTab, string> = {
  transcript: 'Copy transcript',
  summary: 'Copy summary',
  notes: 'Copy notes',
  actions: 'Copy actions',
};

export const isCopyTab = (tab: MeetingTab): tab is CopyTab => tab in COPY_LABELS;

const nonEmpty = (text: string | null | undefined) => (text && text.trim() !== '' ? text : null);
const textOf = (value: unknown): string | null =>
  typeof value === 'string' ? value : typeof (value as { text?: unknown } | null)?.text === 'string' ? (value as { text: string }).text : null;

/** The summary as Markdown under the meeting's title, or null while there is none. */
export function summaryCopy(snapshot: unknown, title: string | null | undefined): string | null {
  const saved = (snapshot as { saved?: { content?: unknown } | null } | null)?.saved;
  const content = typeof saved?.content === 'string' ? stripThinking(saved.content).trim() : '';
  if (content === '') return null;
  return `# ${title?.trim() || 'New recording'}\n\n${content}`;
}

export const notesCopy = (markdown: string): string | null => nonEmpty(stripMarkdownEscapes(markdown));

export interface CopySources {
  bridge: Bridge | null;
  meetingId: Id;
  title: string | null | undefined;
  /** The summary snapshot as cached, when the tab has one. */
  summary: () => Promise<unknown>;
  /** The notes editor's current Markdown. */
  notes: () => string;
}

export async function tabCopyText(tab: CopyTab, s: CopySources): Promise<string | null> {
  switch (tab) {
    case 'transcript':
      return nonEmpty(textOf(await s.bridge?.database.getFormattedTranscript(s.meetingId, { format: 'plain' })));
    case 'summary':
      return summaryCopy(await s.summary(), s.title);
    case 'notes':
      return notesCopy(s.notes());
    case 'actions':
      return nonEmpty(textOf(await s.bridge?.fileExport.actionPointsMarkdown(s.meetingId)));
  }
}
