// The meeting settings popover's inputs from the meeting page's row.
import type { MeetingSettingsInputs } from '../../../components/meetingSettings/types';
import type { MeetingRow } from '../types';

export function meetingSettingsInputs(meeting: MeetingRow, isLive: boolean, ended: boolean): MeetingSettingsInputs {
  return {
    meetingId: meeting.id,
    isLive,
    ended,
    recipe: { profileId: meeting.summaryProfileId ?? null, promptId: meeting.summaryPromptId ?? null },
    skipAutoRecord: meeting.state === 'scheduled' ? (meeting.skipAutoRecord ?? false) : null,
    autoSummarize: meeting.autoSummarize ?? null,
    agentWorkspaceId: meeting.agentWorkspaceId ?? null,
  };
}
