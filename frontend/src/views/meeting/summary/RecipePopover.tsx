// "Summary model and prompt": a working copy of the meeting's recipe, chosen
// from the settings' profiles and summary prompts, generated with at once.
import { useMemo, useState } from 'react';
import { useProviderAvailability } from '../../../components/llm/availability';
import { Button } from '../../../components/shared/Buttons';
import { Select } from '../../../components/shared/Select';
import { useNavigationStore } from '../../../stores/navigationStore';
import { BUILTIN_SUMMARY_PROMPT, isUsableProfile, promptName, resolveProfile, type Recipe } from './recipe';
import type { SummaryModel } from './useSummaryModel';

const APP = '';

export function RecipePopover({
  model,
  complete,
  disabled,
  onGenerate,
  onClose,
}: {
  model: SummaryModel;
  complete: boolean;
  /** The caller's own block (a run streaming, generation off): the popover may be browsed but starts nothing. */
  disabled: boolean;
  onGenerate(recipe: Recipe): void;
  onClose(): void;
}) {
  const [draft, setDraft] = useState<Recipe>(model.recipe);
  const providers = useMemo(() => [...new Set(model.llm.profiles.map((p) => p.provider))], [model.llm.profiles]);
  const availability = useProviderAvailability(providers);
  const navigate = (tab: string) => {
    onClose();
    useNavigationStore.getState().navigateSettings(tab);
  };
  const { llm } = model;
  if (llm.profiles.length === 0) {
    return (
      <div className="w-72 p-3">
        <p className="text-sm font-medium text-ink">Summary model and prompt</p>
        <Button size="sm" kind="primary" className="mt-3" onClick={() => navigate('LLMs')}>
          Set up an LLM
        </Button>
      </div>
    );
  }
  const defaultProfile = llm.profiles.find((p) => p.id === llm.summaryProfileId);
  const usable = isUsableProfile(resolveProfile(llm, draft), model.facts);
  const prompts = llm.prompts.filter((p) => p.kind === 'summary');
  return (
    <div className="w-80 space-y-3 p-3">
      <p className="text-sm font-medium text-ink">Summary model and prompt</p>
      <label className="block space-y-1">
        <span className="text-xs text-ink-3">Summary model</span>
        <Select
          aria-label="Summary model"
          value={draft.profileId ?? APP}
          onChange={(v) => setDraft((d) => ({ ...d, profileId: v === APP ? null : v }))}
          options={[
            { value: APP, label: `Use app model (${defaultProfile?.name || 'Not configured'})` },
            ...llm.profiles.map((p) => ({
              value: p.id,
              label:
                availability.disabledForChoosing(p.provider, p.id === draft.profileId) ? (
                  <span>
                    {p.name || 'Untitled model'} <span className="text-ink-4">Unavailable</span>
                  </span>
                ) : (
                  p.name || 'Untitled model'
                ),
            })),
          ]}
        />
        <button type="button" className="text-xs text-accent hover:underline" onClick={() => navigate('LLMs')}>
          Manage models
        </button>
      </label>
      <label className="block space-y-1">
        <span className="text-xs text-ink-3">Summary prompt</span>
        <Select
          aria-label="Summary prompt"
          value={draft.promptId ?? APP}
          onChange={(v) => setDraft((d) => ({ ...d, promptId: v === APP ? null : v }))}
          options={[
            { value: APP, label: `Use app prompt (${promptName(llm, llm.summaryPromptId)})` },
            { value: BUILTIN_SUMMARY_PROMPT, label: 'Default' },
            ...prompts.map((p) => ({ value: p.id, label: p.name || 'Untitled prompt' })),
          ]}
        />
        <button type="button" className="text-xs text-accent hover:underline" onClick={() => navigate('Summaries')}>
          Manage summary prompts
        </button>
      </label>
      {!usable && <p className="text-xs text-warn">Pick a model, or set a default on the Summaries page.</p>}
      <Button
        kind="primary"
        size="sm"
        className="w-full"
        disabled={disabled || !usable}
        onClick={() => {
          onGenerate(draft);
          onClose();
        }}
      >
        {complete ? 'Regenerate summary' : 'Generate summary'}
      </Button>
    </div>
  );
}
