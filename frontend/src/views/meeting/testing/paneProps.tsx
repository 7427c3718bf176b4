// The props a transcript pane gets from the frame, with a tab bar that just
// draws the pane's actions.
import { vi } from 'vitest';
import type { MeetingTab } from '../types';
import type { TranscriptPaneProps } from '../transcript/paneProps';

export function paneProps(tab: MeetingTab = 'transcript', extra: Partial<TranscriptPaneProps> = {}): TranscriptPaneProps {
  return {
    activeTab: tab,
    onTabChange: vi.fn(),
    renderTabBar: (actions) => <div data-testid="tab-bar">{actions}</div>,
    liveSource: { isSessionActive: false, isLive: false, usesEngineSegments: false, livePresentation: false, fromFile: false },
    ...extra,
  };
}
