// Whether and with which model a meeting that has not ended gets summarised
// when it ends, from its own choice and the application's.
//
//   summaryPlanOf({ autoSummarize: null, recipeProfileId: 'p1', ... })  // { kind: 'model', profileId: 'p1' }
import type { Id } from '../../query/keys';
import type { LlmProfile } from './settingsInputs';

export type SummaryPlan = { kind: 'app' } | { kind: 'off' } | { kind: 'model'; profileId: Id };

export interface PlanInputs {
  /** The meeting's own choice; null follows the application. */
  autoSummarize: boolean | null;
  recipeProfileId: Id | null;
  profiles: readonly LlmProfile[];
  defaultProfile: LlmProfile | null;
  /** The application's auto-summary. */
  appOn: boolean;
}

export function summaryPlanOf({ autoSummarize, recipeProfileId, profiles, defaultProfile, appOn }: PlanInputs): SummaryPlan {
  const kept = recipeProfileId !== null && profiles.some((p) => p.id === recipeProfileId) ? recipeProfileId : null;
  if (autoSummarize === false) return { kind: 'off' };
  if (autoSummarize === true) {
    const profileId = kept ?? defaultProfile?.id ?? null;
    return profileId ? { kind: 'model', profileId } : { kind: 'app' };
  }
  return kept && appOn ? { kind: 'model', profileId: kept } : { kind: 'app' };
}

/** The meeting's choices after sending `plan`: app clears both, off keeps the profile, model sets it. */
export function applyPlan(
  choices: { autoSummarize: boolean | null; profileId: Id | null },
  plan: SummaryPlan,
): { autoSummarize: boolean | null; profileId: Id | null } {
  switch (plan.kind) {
    case 'app':
      return { autoSummarize: null, profileId: null };
    case 'off':
      return { autoSummarize: false, profileId: choices.profileId };
    case 'model':
      return { autoSummarize: true, profileId: plan.profileId };
  }
}
