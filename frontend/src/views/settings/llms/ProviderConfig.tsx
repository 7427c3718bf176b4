// The provider's own fields of an expanded profile: the address and model of
// a custom endpoint, the model cards of the API providers, the command-line
// tools' model selects, the Ollama picker, and the API key where one applies.
//   <ProviderConfig profile={p} change={(partial) => update(p.id, partial)} />
import { useState, type ReactNode } from 'react';
import { AutosaveText } from '../../../components/settings';
import {
  ANTHROPIC_SUGGESTIONS,
  CLAUDE_CLI_DEFAULT_MODEL,
  CLAUDE_CLI_MODELS,
  CODEX_DEFAULT_MODEL,
  OPENAI_SUGGESTIONS,
  codexModels,
  modelPlaceholder,
  type ModelChoice,
  type ModelSuggestion,
} from '../../../components/llm/models';
import { Badge, Select, cn } from '../../../components/shared';
import { ApiKeyField } from './ApiKeyField';
import { OllamaPicker } from './OllamaPicker';
import type { LlmProfile } from './profiles';

export type ProfileChange = (partial: Partial<Omit<LlmProfile, 'id'>>) => void;

export const CUSTOM_BASE_URL_PLACEHOLDER = 'http://127.0.0.1:8080/v1';

export function ProviderConfig({ profile, change }: { profile: LlmProfile; change: ProfileChange }) {
  const setModel = (model: string | null) => change({ model });
  switch (profile.provider) {
    case 'local':
      return null;
    case 'custom':
      return (
        <>
          <Field label="Base URL (required)" note="– OpenAI-compatible endpoint, including /v1">
            <AutosaveText
              type="url"
              value={profile.baseUrl}
              commit={(baseUrl) => change({ baseUrl })}
              placeholder={CUSTOM_BASE_URL_PLACEHOLDER}
              aria-label="Base URL"
            />
          </Field>
          <Field label="Model (required)">
            <AutosaveText value={profile.model} commit={setModel} placeholder={modelPlaceholder('custom') ?? undefined} aria-label="Model" />
          </Field>
          <ApiKeyField profileId={profile.id} optional />
        </>
      );
    case 'openAi':
    case 'anthropic':
      return (
        <>
          <ModelCards
            provider={profile.provider}
            suggestions={profile.provider === 'openAi' ? OPENAI_SUGGESTIONS : ANTHROPIC_SUGGESTIONS}
            model={profile.model}
            setModel={setModel}
          />
          <ApiKeyField profileId={profile.id} />
        </>
      );
    case 'claudeCli':
      return <CliModelSelect models={CLAUDE_CLI_MODELS} fallback={CLAUDE_CLI_DEFAULT_MODEL} model={profile.model} setModel={setModel} />;
    case 'codex':
      return <CliModelSelect models={codexModels(profile.model)} fallback={CODEX_DEFAULT_MODEL} model={profile.model} setModel={setModel} />;
    case 'ollama':
      return (
        <>
          <OllamaPicker model={profile.model} setModel={setModel} />
          <ApiKeyField profileId={profile.id} optional />
        </>
      );
    default:
      return (
        <>
          <Field label="Model" note="– leave blank for the provider's default">
            <AutosaveText value={profile.model} commit={setModel} placeholder={modelPlaceholder(profile.provider) ?? undefined} aria-label="Model" />
          </Field>
          <ApiKeyField profileId={profile.id} />
        </>
      );
  }
}

/**
 * A caption over a field. Around a text field it is the field's label; around
 * a select (`labelled` false) it is a plain block, since a label would hand the
 * click on a chosen option back to the select's button and open it again.
 */
export function Field({
  label,
  note,
  labelled = true,
  children,
}: {
  label: string;
  note?: string;
  labelled?: boolean;
  children: ReactNode;
}) {
  const Wrapper = labelled ? 'label' : 'div';
  return (
    <Wrapper className="block">
      <span className="mb-1 block text-xs">
        <span className="font-medium text-ink">{label}</span>
        {note && <span className="text-ink-3"> {note}</span>}
      </span>
      {children}
    </Wrapper>
  );
}

function CliModelSelect({ models, fallback, model, setModel }: { models: readonly ModelChoice[]; fallback: string; model: string | null; setModel(m: string): void }) {
  return (
    <Field label="Model" labelled={false}>
      <Select aria-label="Model" value={model ?? fallback} options={models.map((m) => ({ value: m.id, label: m.label }))} onChange={setModel} />
    </Field>
  );
}

/** The model cards' state: the provider's default, a suggestion, or another id. */
export function modelCardOf(model: string | null, suggestions: readonly ModelSuggestion[]): 'default' | 'other' | string {
  if (model === null) return 'default';
  return suggestions.some((s) => s.id === model) ? model : 'other';
}

function ModelCards({
  provider,
  suggestions,
  model,
  setModel,
}: {
  provider: string;
  suggestions: readonly ModelSuggestion[];
  model: string | null;
  setModel(m: string | null): void;
}) {
  const stored = modelCardOf(model, suggestions);
  const [otherOpen, setOtherOpen] = useState(stored === 'other');
  const chosen = otherOpen ? 'other' : stored;
  const card = (key: string, title: string, blurb: string, onPick: () => void, extra?: ReactNode) => (
    <label
      key={key}
      className={cn(
        'flex cursor-pointer items-start gap-2.5 rounded-md border px-3 py-2',
        chosen === key ? 'border-accent bg-accent-soft/40' : 'border-line hover:bg-hover',
      )}
    >
      <input type="radio" name={`model-${provider}`} className="mt-1" checked={chosen === key} onChange={onPick} />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2 text-sm text-ink">
          {title}
          {extra}
        </span>
        {blurb && <span className="block text-xs text-ink-3">{blurb}</span>}
      </span>
    </label>
  );
  return (
    <div role="radiogroup" aria-label="Model" className="space-y-1.5">
      {card('default', 'Default (provider chooses)', 'Let the provider pick the model.', () => {
        setOtherOpen(false);
        setModel(null);
      })}
      {suggestions.map((s) =>
        card(
          s.id,
          s.label,
          s.blurb,
          () => {
            setOtherOpen(false);
            setModel(s.id);
          },
          s.recommended ? <Badge kind="accent">Recommended</Badge> : undefined,
        ),
      )}
      {card('other', 'Other model ID…', '', () => setOtherOpen(true))}
      {chosen === 'other' && (
        <AutosaveText
          value={stored === 'other' ? model : null}
          commit={setModel}
          placeholder={modelPlaceholder(provider) ?? undefined}
          aria-label="Model ID"
        />
      )}
    </div>
  );
}
