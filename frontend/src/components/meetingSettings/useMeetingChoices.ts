// A meeting's own settings as the levers show them: a local copy that changes
// at once on a choice and is replaced whenever the stored values change, and
// the commands that store each choice (failures are logged; the next fetch
// brings the stored value back).
import { useState } from 'react';
import type { Id } from '../../query/keys';
import { usePage } from '../../windows/PageContext';
import { applyPlan, type SummaryPlan } from './summaryPlan';
import type { MeetingSettingsInputs } from './types';

export interface MeetingChoices {
  skipAutoRecord: boolean | null;
  autoSummarize: boolean | null;
  profileId: Id | null;
  promptId: Id | null;
  agentWorkspaceId: string | null;
}

const choicesOf = (m: MeetingSettingsInputs): MeetingChoices => ({
  skipAutoRecord: m.skipAutoRecord,
  autoSummarize: m.autoSummarize,
  profileId: m.recipe.profileId,
  promptId: m.recipe.promptId,
  agentWorkspaceId: m.agentWorkspaceId,
});

const sameChoices = (a: MeetingChoices, b: MeetingChoices) =>
  a.skipAutoRecord === b.skipAutoRecord &&
  a.autoSummarize === b.autoSummarize &&
  a.profileId === b.profileId &&
  a.promptId === b.promptId &&
  a.agentWorkspaceId === b.agentWorkspaceId;

export function useMeetingChoices(meeting: MeetingSettingsInputs) {
  const { bridge } = usePage();
  const stored = choicesOf(meeting);
  const [copy, setCopy] = useState({ stored, local: stored });
  // New stored values replace whatever was chosen locally.
  let local = copy.local;
  if (!sameChoices(copy.stored, stored)) {
    local = stored;
    setCopy({ stored, local: stored });
  }
  const change = (patch: Partial<MeetingChoices>) => setCopy((c) => ({ ...c, local: { ...c.local, ...patch } }));
  const db = bridge?.database;
  const id = meeting.meetingId;

  return {
    choices: local,
    setAutoRecord(on: boolean) {
      change({ skipAutoRecord: !on });
      db?.setMeetingSkipAutoRecord(id, !on).catch((e: unknown) => console.error('[MeetingControlsPopover] auto-record toggle failed:', e));
    },
    setPlan(plan: SummaryPlan) {
      change(applyPlan(local, plan));
      db?.setMeetingSummaryPlan(id, plan).catch((e: unknown) => console.error('[SummaryLevers] set summary plan failed:', e));
    },
    setRecipe(profileId: Id | null, promptId: Id | null) {
      change({ profileId, promptId });
      db?.setMeetingSummaryRecipe(id, profileId, promptId).catch((e: unknown) => console.error('[SummaryLevers] set summary recipe failed:', e));
    },
    setFolder(agentWorkspaceId: string | null) {
      change({ agentWorkspaceId });
      db?.setMeetingAgentWorkspace(id, agentWorkspaceId).catch((e: unknown) => console.error('[AssistantLever] set folder failed:', e));
    },
  };
}

export type MeetingChoicesControl = ReturnType<typeof useMeetingChoices>;
