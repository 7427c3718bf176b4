// What the settings popover is told about its meeting, read by the trigger,
// the popover and the choices it edits; its own module so the arrows between
// them run one way.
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
