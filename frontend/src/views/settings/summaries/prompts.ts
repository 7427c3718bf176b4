// The prompts of the settings document as the prompt lists edit them: reading
// them, naming new ones and the rows' labels.
//
//   newPromptName({ from: 'duplicate', name: 'Brief' }, prompts)   // "Brief copy"
import { errorText } from '../../../bridge/pending';
import { isRecord, str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';
import { uniqueName } from '../uniqueName';

export type PromptKind = 'summary' | 'dictationCleanup';

export interface Prompt {
  id: string;
  name: string;
  body: string;
  kind: string;
}

export const BUILTIN_CLEANUP_PROMPT_ID = 'builtin-cleanup';

export function readPrompts(settings: Settings | null, kind: PromptKind): Prompt[] {
  const llm = isRecord(settings?.llm) ? settings.llm : {};
  const list = Array.isArray(llm.prompts) ? llm.prompts.filter(isRecord) : [];
  return list
    .map((p) => ({ id: str(p.id) ?? '', name: str(p.name) ?? '', body: str(p.body) ?? '', kind: str(p.kind) ?? '' }))
    .filter((p) => p.kind === kind);
}

export type PromptSource = { from: 'new' } | { from: 'duplicate'; name: string } | { from: 'builtIn' };

/** A new prompt's name, unique among the prompts of its kind. */
export function newPromptName(source: PromptSource, ofKind: readonly Prompt[]): string {
  const base =
    source.from === 'new' ? 'New prompt' : source.from === 'builtIn' ? 'Custom prompt' : `${source.name || 'Untitled prompt'} copy`;
  return uniqueName(
    base,
    ofKind.map((p) => p.name),
  );
}

/** What a prompt row shows as its name. */
export const promptTitle = (p: Prompt) => p.name || 'Untitled prompt';

/** The names the row's controls are labelled with. */
export function promptLabels(p: Prompt) {
  return {
    use: `Use ${p.name || 'untitled prompt'}`,
    duplicate: `Duplicate ${p.name || 'prompt'}`,
    remove: `Delete ${p.name || 'prompt'}`,
  };
}

/** The collapsed row's one-line preview of the body. */
export const bodyPreview = (body: string) => body.trim().replace(/\s+/g, ' ');

/** An update that failed because the prompt is gone needs no toast. */
export const isMissingPromptError = (error: unknown) => errorText(error).includes('no prompt with id');
