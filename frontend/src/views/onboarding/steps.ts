// The onboarding's questions in their fixed order and the rules for moving
// between them: which row is active, done or upcoming, where "Continue" goes,
// which rows can be clicked and what "Skip setup" has to do.

export const QUESTION_STEPS = ['permissions', 'language', 'detection', 'summarization', 'name', 'speakers'] as const;
export type QuestionStep = (typeof QUESTION_STEPS)[number];
export type Step = QuestionStep | 'complete';

const ORDER: readonly Step[] = [...QUESTION_STEPS, 'complete'];

export const STEP_TEXT: Record<QuestionStep, { label: string; question: string }> = {
  permissions: { label: 'Permissions', question: 'Audio permissions' },
  language: { label: 'Language', question: 'What languages are your meetings in?' },
  detection: { label: 'Recording', question: 'When should vorma start recording?' },
  summarization: { label: 'Summaries', question: 'What summarises your meetings?' },
  name: { label: 'Your name', question: 'What should we call you?' },
  speakers: { label: 'Speakers', question: "Tell vorma who's who" },
};

export interface Nav {
  /** The step shown. */
  step: Step;
  /** The furthest step reached. */
  furthest: Step;
}

export const START: Nav = { step: 'permissions', furthest: 'permissions' };

export const stepIndex = (step: Step) => ORDER.indexOf(step);

export type RowState = 'active' | 'done' | 'upcoming';

export function rowState(nav: Nav, step: Step): RowState {
  if (step === nav.step) return 'active';
  return stepIndex(step) <= stepIndex(nav.furthest) ? 'done' : 'upcoming';
}

/** Passed: the furthest step lies after it, or it is the furthest and another step is shown. */
export function isPassed(nav: Nav, step: Step): boolean {
  const at = stepIndex(step);
  const furthest = stepIndex(nav.furthest);
  return furthest > at || (furthest === at && nav.step !== step);
}

/** Where "Continue" goes: back to the furthest step from a revisited one, else one step on. */
export function continueFrom(nav: Nav): Nav {
  if (stepIndex(nav.step) < stepIndex(nav.furthest)) return { step: nav.furthest, furthest: nav.furthest };
  const next = ORDER[Math.min(stepIndex(nav.step) + 1, ORDER.length - 1)] ?? 'complete';
  return { step: next, furthest: next };
}

/** A done row can be clicked, except the permissions row, and no row while the footer is blocked. */
export function rowClickable(nav: Nav, step: Step, blocked: boolean): boolean {
  return !blocked && step !== 'permissions' && rowState(nav, step) === 'done';
}

/**
 * "Skip setup" is offered on every question but the permissions one; the
 * permissions step offers it too when the permission check failed, so a
 * machine that cannot answer it is never stuck there.
 */
export function skipOffered(step: Step, permissionCheckFailed: boolean): boolean {
  if (step === 'complete') return false;
  return step !== 'permissions' || permissionCheckFailed;
}

export type SkipPlan =
  /** Send the skip pick with completion: the back end completes the onboarding. */
  | 'skipPick'
  /** Save the shown step's answer, then complete. */
  | 'saveThenComplete'
  /** Complete without saving (the footer is blocked). */
  | 'complete';

export function skipPlan(nav: Nav, blocked: boolean): SkipPlan {
  if (!isPassed(nav, 'summarization')) return 'skipPick';
  return blocked ? 'complete' : 'saveThenComplete';
}
