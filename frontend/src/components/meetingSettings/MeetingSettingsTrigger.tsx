// The gear button of a meeting that opens its settings popover: automatic
// recording, summary model and prompt, and the assistant's folder.
//
//   <MeetingSettingsTrigger meeting={inputsOf(row)} size="sm" />
import type { Id } from '../../query/keys';

export interface MeetingSettingsInputs {
  meetingId: Id;
  isLive: boolean;
  ended: boolean;
  recipe: { profileId: Id | null; promptId: Id | null };
  /** null hides the recording section. */
  skipAutoRecord: boolean | null;
  autoSummarize: boolean | null;
  /** null follows the application, "none" is off for this meeting. */
  agentWorkspaceId: string | null;
}

export function MeetingSettingsTrigger(_props: { meeting: MeetingSettingsInputs; size?: 'sm' | 'md' }) {
  return null;
}
