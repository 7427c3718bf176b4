// The content of the selected settings tab.
import type { ComponentType } from 'react';
import type { TabProps } from './tabProps';
import type { SettingsTab } from './tabTable';
import { AboutTab } from './tabs/AboutTab';
import { AssistantTab } from './tabs/AssistantTab';
import { CalendarTab } from './tabs/CalendarTab';
import { DictationTab } from './tabs/DictationTab';
import { ExperimentalTab } from './tabs/ExperimentalTab';
import { ExportsTab } from './tabs/ExportsTab';
import { GeneralTab } from './tabs/GeneralTab';
import { HelpTab } from './tabs/HelpTab';
import { LlmsTab } from './tabs/LlmsTab';
import { McpTab } from './tabs/McpTab';
import { MeetingAppsTab } from './tabs/MeetingAppsTab';
import { NotificationsTab } from './tabs/NotificationsTab';
import { RecordingTab } from './tabs/RecordingTab';
import { SpeakersTab } from './tabs/SpeakersTab';
import { SummariesTab } from './tabs/SummariesTab';
import { SyncTab } from './tabs/SyncTab';
import { TranscriptionTab } from './tabs/TranscriptionTab';

const CONTENT: Record<SettingsTab, ComponentType<TabProps>> = {
  General: GeneralTab,
  'Recording behaviour': RecordingTab,
  'Meeting apps': MeetingAppsTab,
  Notifications: NotificationsTab,
  Transcription: TranscriptionTab,
  Speakers: SpeakersTab,
  LLMs: LlmsTab,
  Summaries: SummariesTab,
  Dictation: DictationTab,
  Calendar: CalendarTab,
  Exports: ExportsTab,
  MCP: McpTab,
  Assistant: AssistantTab,
  Sync: SyncTab,
  Experimental: ExperimentalTab,
  About: AboutTab,
  Help: HelpTab,
};

export function TabContent({ tab, ...props }: TabProps & { tab: SettingsTab }) {
  const Content = CONTENT[tab];
  return <Content {...props} />;
}
