// The "Model" and "Prompt" rows of the meeting settings: before the meeting
// ends the model lever sets its summary plan, afterwards its recipe.
import { useMemo } from 'react';
import { useProviderAvailability } from '../llm/availability';
import { LeverControl } from './LeverControl';
import { planLever, promptLever, recipeProfileLever } from './leverOptions';
import type { MeetingSettingsContext } from './settingsInputs';
import { summaryPlanOf } from './summaryPlan';
import type { MeetingChoicesControl } from './useMeetingChoices';

export function SummaryLevers({ ended, ctx, control }: { ended: boolean; ctx: MeetingSettingsContext; control: MeetingChoicesControl }) {
  const providers = useMemo(() => [...new Set(ctx.profiles.map((p) => p.provider))], [ctx.profiles]);
  const availability = useProviderAvailability(providers);
  const { choices } = control;
  const disabledFor = availability.disabledForChoosing;

  const model = ended ? (
    <LeverControl
      label="Summary model"
      lever={recipeProfileLever(choices.profileId, ctx, disabledFor)}
      onChoose={(profileId) => control.setRecipe(profileId, choices.promptId)}
    />
  ) : (
    <LeverControl
      label="Summary model"
      lever={planLever(
        summaryPlanOf({
          autoSummarize: choices.autoSummarize,
          recipeProfileId: choices.profileId,
          profiles: ctx.profiles,
          defaultProfile: ctx.defaultProfile,
          appOn: ctx.appAutoSummarize,
        }),
        ctx,
        disabledFor,
      )}
      onChoose={(plan) => control.setPlan(plan)}
    />
  );

  return (
    <>
      <LeverRow title="Model">{model}</LeverRow>
      <LeverRow title="Prompt">
        <LeverControl
          label="Summary prompt"
          lever={promptLever(choices.promptId, ctx)}
          onChoose={(promptId) => control.setRecipe(choices.profileId, promptId)}
        />
      </LeverRow>
    </>
  );
}

export function LeverRow({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center gap-3 py-1">
      <span className="w-16 shrink-0 text-sm text-ink-2">{title}</span>
      {children}
    </div>
  );
}
