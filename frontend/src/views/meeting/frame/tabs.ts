// The meeting view's tabs: which exist for a meeting, in their order, and the
// tab to show when the chosen one lost its content.
//
//   const tabs = visibleTabs({ hasAgenda: false, historical: true, state: 'ended', hasSegments: true, screenshotCount: 2 });
import { FEATURES } from '../../../boot/features';
import type { MeetingTab } from '../types';

export const TAB_LABELS: Record<MeetingTab, string> = {
  transcript: 'Transcript',
  agenda: 'Agenda',
  notes: 'Notes',
  actions: 'Actions',
  summary: 'Summary',
  insights: 'Insights',
  media: 'Media',
};

export interface TabFacts {
  /** The meeting has a live agenda (never, while the live-call switch is off). */
  hasAgenda: boolean;
  /** The historical pane is on screen (not the live one). */
  historical: boolean;
  state: string | null;
  hasSegments: boolean;
  screenshotCount: number;
}

export function visibleTabs(f: TabFacts): MeetingTab[] {
  const tabs: MeetingTab[] = ['transcript'];
  if (FEATURES.liveCall && f.hasAgenda) tabs.push('agenda');
  tabs.push('notes', 'actions', 'summary');
  if (f.historical && f.state === 'ended' && f.hasSegments) tabs.push('insights');
  if (f.screenshotCount > 0) tabs.push('media');
  return tabs;
}

/** The tab to show: the chosen one while it exists, else the transcript. */
export function effectiveTab(chosen: MeetingTab, tabs: readonly MeetingTab[]): MeetingTab {
  return tabs.includes(chosen) ? chosen : 'transcript';
}
