// What each lever of the meeting settings shows and offers: its current value
// and its options, as plain data the lever control draws.
import type { Id } from '../../query/keys';
import { BUILTIN_SUMMARY_PROMPT } from '../../views/meeting/summary/recipe';
import { providerLabel } from '../llm/providers';
import { shortenPath } from './paths';
import { profileName, type LlmProfile, type MeetingSettingsContext } from './settingsInputs';
import type { SummaryPlan } from './summaryPlan';

export interface LeverValue {
  label: string;
  detail: string | null;
}

export interface LeverOption<C> {
  key: string;
  choice: C;
  primary: string;
  secondary: string | null;
  disabled: boolean;
  selected: boolean;
  /** A longer text shown on hover (a folder's full path). */
  title?: string;
}

export interface Lever<C> {
  value: LeverValue;
  options: LeverOption<C>[];
}

/** The availability rule for choosing: whether a profile of `provider` is disabled. */
export type DisabledForChoosing = (provider: string, isCurrentChoice: boolean) => boolean;

export const FOLDER_PATH_LIMIT = 24;

function profileOption<C>(p: LlmProfile, choice: C, selected: boolean, isCurrent: boolean, disabledFor: DisabledForChoosing): LeverOption<C> {
  const primary = profileName(p);
  const label = providerLabel(p.provider);
  const disabled = disabledFor(p.provider, isCurrent);
  return {
    key: `profile:${p.id}`,
    choice,
    primary,
    secondary: disabled ? 'Unavailable' : label.startsWith(primary) ? null : label,
    disabled,
    selected,
  };
}

/** The model lever of a meeting that has not ended; choosing gives the plan to send. */
export function planLever(plan: SummaryPlan, ctx: MeetingSettingsContext, disabledFor: DisabledForChoosing): Lever<SummaryPlan> {
  const { defaultProfile, appAutoSummarize: appOn } = ctx;
  const appDetail = appOn ? (defaultProfile ? profileName(defaultProfile) : 'Not configured') : 'No summary';
  const isCurrent = (p: LlmProfile) =>
    plan.kind === 'model' ? plan.profileId === p.id : plan.kind === 'app' && defaultProfile?.id === p.id;
  const selectedProfile = plan.kind === 'model' ? ctx.profiles.find((p) => p.id === plan.profileId) : undefined;
  const value: LeverValue =
    plan.kind === 'app'
      ? { label: 'Use app setting', detail: appDetail }
      : plan.kind === 'off'
        ? { label: 'No summary', detail: null }
        : { label: selectedProfile ? profileName(selectedProfile) : 'Use app setting', detail: null };
  return {
    value,
    options: [
      {
        key: 'app',
        choice: { kind: 'app' },
        primary: 'Use app setting',
        secondary: appDetail,
        disabled: appOn && defaultProfile !== null && disabledFor(defaultProfile.provider, isCurrent(defaultProfile)),
        selected: plan.kind === 'app',
      },
      { key: 'off', choice: { kind: 'off' }, primary: 'No summary', secondary: null, disabled: false, selected: plan.kind === 'off' },
      ...ctx.profiles.map((p) =>
        profileOption<SummaryPlan>(p, { kind: 'model', profileId: p.id }, plan.kind === 'model' && plan.profileId === p.id, isCurrent(p), disabledFor),
      ),
    ],
  };
}

/** The model lever of an ended meeting; choosing gives the recipe's new profile (null for the app's). */
export function recipeProfileLever(recipeProfileId: Id | null, ctx: MeetingSettingsContext, disabledFor: DisabledForChoosing): Lever<Id | null> {
  const { defaultProfile } = ctx;
  const recipeProfile = ctx.profiles.find((p) => p.id === recipeProfileId) ?? null;
  const appDetail = defaultProfile ? profileName(defaultProfile) : 'Not configured';
  const isCurrent = (p: LlmProfile) => (recipeProfile ? recipeProfile.id === p.id : defaultProfile?.id === p.id);
  return {
    value: recipeProfile ? { label: profileName(recipeProfile), detail: null } : { label: 'Use app model', detail: appDetail },
    options: [
      {
        key: 'app',
        choice: null,
        primary: 'Use app model',
        secondary: appDetail,
        disabled: defaultProfile !== null && disabledFor(defaultProfile.provider, isCurrent(defaultProfile)),
        selected: recipeProfile === null,
      },
      ...ctx.profiles.map((p) => profileOption<Id | null>(p, p.id, recipeProfile?.id === p.id, isCurrent(p), disabledFor)),
    ],
  };
}

/** The prompt lever; choosing gives the recipe's new prompt (null for the app's). */
export function promptLever(recipePromptId: Id | null, ctx: MeetingSettingsContext): Lever<Id | null> {
  const recipePrompt = ctx.summaryPrompts.find((p) => p.id === recipePromptId) ?? null;
  const appDetail = ctx.appPrompt ? ctx.appPrompt.name || 'Untitled prompt' : 'Default';
  const builtIn = recipePromptId === BUILTIN_SUMMARY_PROMPT;
  const value: LeverValue = builtIn
    ? { label: 'Default', detail: null }
    : recipePrompt
      ? { label: recipePrompt.name || 'Untitled prompt', detail: null }
      : { label: 'Use app prompt', detail: appDetail };
  const plain = (key: string, choice: Id | null, primary: string, selected: boolean, secondary: string | null = null): LeverOption<Id | null> => ({
    key,
    choice,
    primary,
    secondary,
    disabled: false,
    selected,
  });
  return {
    value,
    options: [
      plain('app', null, 'Use app prompt', !builtIn && !recipePrompt, appDetail),
      plain('builtin', BUILTIN_SUMMARY_PROMPT, 'Default', builtIn),
      ...ctx.summaryPrompts.map((p) => plain(`prompt:${p.id}`, p.id, p.name || 'Untitled prompt', recipePrompt?.id === p.id)),
    ],
  };
}

/** The folder lever; choosing gives the meeting's new workspace (null follows the app, "none" is off). */
export function folderLever(agentWorkspaceId: string | null, ctx: MeetingSettingsContext): Lever<string | null> {
  const active = ctx.workspaces.find((w) => w.id === ctx.activeWorkspaceId) ?? null;
  const currentDetail = active?.displayName || 'None';
  const chosen = agentWorkspaceId && agentWorkspaceId !== 'none' ? ctx.workspaces.find((w) => w.id === agentWorkspaceId) : undefined;
  const value: LeverValue =
    agentWorkspaceId === null
      ? { label: 'Use current folder', detail: currentDetail }
      : agentWorkspaceId === 'none'
        ? { label: 'Off for this meeting', detail: null }
        : chosen
          ? { label: chosen.displayName, detail: null }
          : { label: 'None', detail: 'Folder removed' };
  return {
    value,
    options: [
      { key: 'app', choice: null, primary: 'Use current folder', secondary: currentDetail, disabled: false, selected: agentWorkspaceId === null },
      { key: 'none', choice: 'none', primary: 'Off for this meeting', secondary: null, disabled: false, selected: agentWorkspaceId === 'none' },
      ...ctx.workspaces.map((w) => ({
        key: `folder:${w.id}`,
        choice: w.id,
        primary: w.displayName,
        secondary: shortenPath(w.dir, FOLDER_PATH_LIMIT),
        disabled: false,
        selected: agentWorkspaceId === w.id,
        title: w.dir,
      })),
    ],
  };
}
