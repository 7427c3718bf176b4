// The rules of a chip input: what a key does and whether an entered term is
// added. Shared by the term chips and the e-mail chips.
//
//   chipKey('Backspace', '') // 'removeLast'
//   chipCommit(' Acme ', ['acme'], 1) // { clear: true, add: null }

export type ChipKeyAction = 'commit' | 'removeLast' | 'clear' | null;

/** What a key press in the chip input asks for, given the input's text. */
export function chipKey(key: string, input: string): ChipKeyAction {
  if (key === 'Enter' || key === ',') return 'commit';
  if (key === 'Backspace' && input === '') return 'removeLast';
  if (key === 'Escape' && input !== '') return 'clear';
  return null;
}

/** The length a user sees: characters, not UTF-16 units or bytes. */
export function charCount(text: string): number {
  return [...text].length;
}

export function hasTerm(terms: readonly string[], term: string): boolean {
  const folded = term.toLowerCase();
  return terms.some((t) => t.toLowerCase() === folded);
}

/**
 * Committing the input: a term shorter than the minimum stays in the input;
 * otherwise the input clears, and the term is added unless it is already
 * there in any letter case.
 */
export function chipCommit(input: string, terms: readonly string[], minLength = 1): { clear: boolean; add: string | null } {
  const term = input.trim();
  if (charCount(term) < Math.max(1, minLength)) return { clear: false, add: null };
  return { clear: true, add: hasTerm(terms, term) ? null : term };
}
