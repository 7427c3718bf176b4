// The choices of one per-app override: clean-up on, off or as globally, with
// which profile and prompt, and auto-paste.
//   <OverrideChoicesBox choices={o} onChange={(patch) => …} profiles={…} prompts={…} availability={rules} group={o.id} />
import type { ProviderAvailability } from '../../../components/llm/availability';
import { Select } from '../../../components/shared';
import type { LlmProfile } from '../llms/profiles';
import { ProfileChoiceRow } from '../summaries/ProfileChoiceRow';
import { BUILTIN_CLEANUP_PROMPT_ID, promptTitle, type Prompt } from '../summaries/prompts';
import { TRISTATE_OPTIONS, tristateOf, tristateValue, type OverrideChoices } from './rules';

export interface OverrideChoicesBoxProps {
  choices: OverrideChoices;
  onChange(patch: Partial<OverrideChoices>): void;
  profiles: readonly LlmProfile[];
  prompts: readonly Prompt[];
  availability: ProviderAvailability;
  /** Keeps each override's radio groups apart. */
  group: string;
}

function Radio({ group, checked, label, onChoose }: { group: string; checked: boolean; label: string; onChoose(): void }) {
  return (
    <label className="flex cursor-pointer items-center gap-2 px-4 py-1.5 text-sm text-ink">
      <input type="radio" name={group} checked={checked} onChange={onChoose} />
      {label}
    </label>
  );
}

export function OverrideChoicesBox({ choices, onChange, profiles, prompts, availability, group }: OverrideChoicesBoxProps) {
  const cleanup = tristateOf(choices.cleanupEnabled);
  return (
    <div className="space-y-2">
      <ChoiceLine label="Clean up with AI">
        <Select
          compact
          aria-label="Clean up with AI"
          value={cleanup}
          options={TRISTATE_OPTIONS}
          onChange={(t) => onChange({ cleanupEnabled: tristateValue(t) })}
        />
      </ChoiceLine>
      {cleanup !== 'off' && (
        <div className="rounded-md border border-line py-1.5" data-testid="override-cleanup-box">
          {cleanup === 'default' && <p className="px-4 py-1 text-xs text-ink-3">Optional. Used when cleanup is on for these apps.</p>}
          {profiles.length === 0 ? (
            <p className="px-4 py-1 text-sm text-ink-3">You haven't configured any LLMs yet.</p>
          ) : (
            <>
              <Radio
                group={`${group}-profile`}
                checked={choices.cleanupProfileId === null}
                label="Use global profile"
                onChoose={() => onChange({ cleanupProfileId: null })}
              />
              {profiles.map((p) => (
                <ProfileChoiceRow
                  key={p.id}
                  className="border-t-0 py-1.5"
                  profile={p}
                  group={`${group}-profile`}
                  checked={choices.cleanupProfileId === p.id}
                  onChoose={() => onChange({ cleanupProfileId: p.id })}
                  availability={availability}
                />
              ))}
            </>
          )}
          <div className="px-4 pt-2 text-xs font-medium text-ink-2">Prompt</div>
          <Radio
            group={`${group}-prompt`}
            checked={choices.cleanupPromptId === null}
            label="Use global prompt"
            onChoose={() => onChange({ cleanupPromptId: null })}
          />
          <Radio
            group={`${group}-prompt`}
            checked={choices.cleanupPromptId === BUILTIN_CLEANUP_PROMPT_ID}
            label="Default"
            onChoose={() => onChange({ cleanupPromptId: BUILTIN_CLEANUP_PROMPT_ID })}
          />
          {prompts.map((p) => (
            <Radio
              key={p.id}
              group={`${group}-prompt`}
              checked={choices.cleanupPromptId === p.id}
              label={promptTitle(p)}
              onChoose={() => onChange({ cleanupPromptId: p.id })}
            />
          ))}
        </div>
      )}
      <ChoiceLine label="Auto-paste">
        <Select compact aria-label="Auto-paste" value={tristateOf(choices.autoPaste)} options={TRISTATE_OPTIONS} onChange={(t) => onChange({ autoPaste: tristateValue(t) })} />
      </ChoiceLine>
    </div>
  );
}

function ChoiceLine({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-3">
      <span className="text-sm text-ink">{label}</span>
      {children}
    </div>
  );
}
