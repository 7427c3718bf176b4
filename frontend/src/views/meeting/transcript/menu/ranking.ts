// Which vocabulary terms the correction popover offers for what the user
// types: exact, prefix and substring matches first, then near misses.
//   rankTerms(['Kubernetes', 'Kuba'], 'kub') -> ['Kuba', 'Kubernetes']

export const MAX_OFFERED_TERMS = 5;

export function editDistance(a: string, b: string): number {
  const prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    let diag = prev[0]!;
    prev[0] = i;
    for (let j = 1; j <= b.length; j++) {
      const up = prev[j]!;
      prev[j] = Math.min(up + 1, prev[j - 1]! + 1, diag + (a[i - 1] === b[j - 1] ? 0 : 1));
      diag = up;
    }
  }
  return prev[b.length]!;
}

/** Rank 0 equal, 1 prefix, 2 contains, else 3 + the edit distance; null when too far to offer. */
export function termRank(term: string, query: string): number | null {
  const t = term.toLowerCase();
  if (t === query) return 0;
  if (t.startsWith(query)) return 1;
  if (t.includes(query)) return 2;
  const distance = editDistance(t, query);
  return distance <= Math.max(2, Math.ceil(query.length / 3)) ? 3 + distance : null;
}

/** The terms to offer for the input, best first; none for a blank input. */
export function rankTerms(terms: readonly string[], input: string): string[] {
  const q = input.trim().toLowerCase();
  if (q === '') return [];
  return terms
    .map((text) => ({ text, rank: termRank(text, q) }))
    .filter((t): t is { text: string; rank: number } => t.rank !== null)
    .sort((a, b) => a.rank - b.rank || (a.text < b.text ? -1 : a.text > b.text ? 1 : 0))
    .slice(0, MAX_OFFERED_TERMS)
    .map((t) => t.text);
}

/** Whether the popover offers to create the input as a new term. */
export function offersCreate(terms: readonly string[], input: string): boolean {
  const q = input.trim().toLowerCase();
  return q !== '' && !terms.some((t) => t.toLowerCase() === q);
}
