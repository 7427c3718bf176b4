// The global vocabulary as the Transcription tab edits it: terms are added by
// their text and changed only in their aliases (misheard spellings); every
// other field of a stored term goes back unchanged, since the list is saved whole.
//   saveList = withAlias(terms, 'Kubernetes', 'cube a net ease');
import { isRecord, str } from '../../../stores/backend';

export interface VocabularyTerm {
  text: string;
  weight?: number | null;
  aliases?: string[] | null;
  tokenIds?: number[] | null;
  ctcTokenIds?: number[] | null;
}

export const MIN_TERM_CHARS = 3;
export const MAX_ALIASES = 8;

/** Characters, not UTF-16 units: "café" and "日本語" count as they read. */
export const charCount = (text: string) => [...text].length;

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** A stored list; entries without a text are left out. */
export function readTerms(value: unknown): VocabularyTerm[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((t) => (isRecord(t) && str(t.text) !== null ? [t as unknown as VocabularyTerm] : []));
}

export const aliasesOf = (term: VocabularyTerm): string[] => (Array.isArray(term.aliases) ? term.aliases : []);

/** The chip badge: "+" and the number of aliases, when there are any. */
export function aliasBadge(term: VocabularyTerm): string | null {
  const n = aliasesOf(term).length;
  return n > 0 ? `+${n}` : null;
}

export const withTerm = (terms: readonly VocabularyTerm[], text: string): VocabularyTerm[] => [...terms, { text }];

export const withoutTerm = (terms: readonly VocabularyTerm[], text: string): VocabularyTerm[] => terms.filter((t) => t.text !== text);

/** The list with one term's aliases replaced; an empty list is stored as null. */
export function withAliases(terms: readonly VocabularyTerm[], text: string, aliases: readonly string[]): VocabularyTerm[] {
  return terms.map((t) => (t.text === text ? { ...t, aliases: aliases.length > 0 ? [...aliases] : null } : t));
}

/** The alias to add for the entered text, or null when the editor refuses it silently. */
export function acceptedAlias(term: string, aliases: readonly string[], input: string): string | null {
  const alias = input.trim();
  if (charCount(alias) < MIN_TERM_CHARS || same(alias, term)) return null;
  if (aliases.length >= MAX_ALIASES || aliases.some((a) => same(a, alias))) return null;
  return alias;
}

export function aliasPlaceholder(count: number): string {
  if (count >= MAX_ALIASES) return `Up to ${MAX_ALIASES} spellings`;
  return count === 0 ? 'e.g. a wrong spelling you keep seeing…' : 'Add another…';
}

/** The open alias editor is remembered by the term's lower-cased text. */
export const editorKey = (text: string) => text.toLowerCase();
