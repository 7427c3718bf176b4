// The "Folder" row of the meeting settings: which assistant folder the
// assistant works in for this meeting.
import { LeverControl } from './LeverControl';
import { folderLever } from './leverOptions';
import type { MeetingSettingsContext } from './settingsInputs';
import { LeverRow } from './SummaryLevers';
import type { MeetingChoicesControl } from './useMeetingChoices';

export function AssistantLever({ ctx, control }: { ctx: MeetingSettingsContext; control: MeetingChoicesControl }) {
  return (
    <LeverRow title="Folder">
      <LeverControl
        label="Meeting folder"
        lever={folderLever(control.choices.agentWorkspaceId, ctx)}
        onChoose={(workspace) => control.setFolder(workspace)}
      />
    </LeverRow>
  );
}
