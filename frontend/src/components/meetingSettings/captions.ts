// The captions under the meeting settings' sections, and when the assistant
// section shows at all.
import type { Id } from '../../query/keys';
import type { MeetingSettingsContext } from './settingsInputs';

/** The behaviour every meeting app shares ("record", "ask", "off"), or null when they differ or it is unknown. */
export type CallAppsOverall = string | null;

const YOURSELF = 'You can still record it yourself.';

export function recordingCaption(overall: CallAppsOverall, switchOn: boolean): string {
  if (overall === 'off')
    return switchOn
      ? 'vorma only records when you ask, so nothing starts on its own.'
      : `vorma only records when you ask. This keeps the reminder from offering to record this meeting. ${YOURSELF}`;
  if (!switchOn) return `vorma won't record this meeting, and won't ask about it. ${YOURSELF}`;
  if (overall === 'ask') return 'vorma will ask before recording this meeting.';
  if (overall === 'record') return 'vorma will automatically record this meeting.';
  return 'vorma will record this meeting or ask first, depending on the meeting app.';
}

export interface SummariseCaptionInputs {
  ended: boolean;
  autoSummarize: boolean | null;
  appAutoSummarize: boolean;
  /** The recipe's profile, else the default profile, exists. */
  profileResolves: boolean;
}

export function summariseCaption({ ended, autoSummarize, appAutoSummarize, profileResolves }: SummariseCaptionInputs): string {
  if (ended) return 'The model and prompt apply the next time this meeting is summarised.';
  if (autoSummarize ?? appAutoSummarize)
    return profileResolves ? 'Summarised when it ends.' : 'Not summarised when it ends, because no summary model is set up.';
  return 'Not summarised when it ends. You can still generate a summary afterwards.';
}

export function assistantSectionShown(ctx: MeetingSettingsContext, ended: boolean): boolean {
  return ctx.assistantOn && ctx.identityName !== null && ctx.workspaces.length > 0 && !ended;
}

export function assistantCaption(agentWorkspaceId: string | null, ctx: MeetingSettingsContext, isLive: boolean): string | null {
  const chosenId: Id | null = agentWorkspaceId ?? ctx.activeWorkspaceId;
  const folder = chosenId && chosenId !== 'none' ? ctx.workspaces.find((w) => w.id === chosenId) : undefined;
  if (!folder) return null;
  if (!ctx.agentWindowEnabled) return 'Takes effect once the assistant is on.';
  const listens = isLive ? ' listens from now on, working in ' : ' listens in, working in ';
  return `${ctx.identityName ?? ''}${listens}${folder.displayName}, and suggests next steps afterwards.`;
}
