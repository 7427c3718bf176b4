// The note at the left of the footer: whether the chosen speech models, or
// the built-in summary model, still have to be downloaded.
import { BUILTIN_MODEL, BUILTIN_SIZE } from './summaryRows';

export interface FooterNote {
  text: string;
  icon: 'check' | 'download' | null;
}

type ModelStatuses = Readonly<Record<string, { status: string }>>;

const LLM_PACKS = ['llmModel', 'llmServer'];
// Keeps the model's name and its size on one line.
const unbroken = (s: string) => s.replace(/ /g, '\u00a0');

export function downloadNote(subject: string, size: string, kinds: readonly string[], models: ModelStatuses): FooterNote {
  const status = (kind: string) => models[kind]?.status;
  if (kinds.every((k) => status(k) === 'complete'))
    return { text: `${subject.charAt(0).toUpperCase()}${subject.slice(1)} already downloaded`, icon: 'check' };
  const busy = kinds.some((k) => status(k) === 'downloading' || status(k) === 'extracting');
  return { text: `${busy ? 'Downloading' : 'Downloads'} ${subject}, ${size}`, icon: 'download' };
}

export function speechModelsNote(choice: { models: readonly string[]; size: string }, models: ModelStatuses): FooterNote {
  return downloadNote('speech models', choice.size, choice.models, models);
}

export function summaryModelNote(pick: string, models: ModelStatuses): FooterNote {
  if (pick !== 'local') return { text: 'Nothing to download', icon: null };
  return downloadNote(unbroken(BUILTIN_MODEL), unbroken(BUILTIN_SIZE), LLM_PACKS, models);
}
