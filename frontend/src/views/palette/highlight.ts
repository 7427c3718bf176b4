// Marks the query's words in a title, name or snippet, ignoring case.
//   splitHighlight('Budget review', highlightWords('"budget"'))
//     → [{ text: 'Budget', marked: true }, { text: ' review', marked: false }]

export interface HighlightPiece {
  text: string;
  marked: boolean;
}

/** The query without double quotes, lower-cased, split on white space, unique, longest first. */
export function highlightWords(query: string): string[] {
  const words = query.replace(/"/g, '').toLowerCase().split(/\s+/).filter(Boolean);
  return [...new Set(words)].sort((a, b) => b.length - a.length);
}

const escape = (w: string) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

export function splitHighlight(text: string, words: readonly string[]): HighlightPiece[] {
  if (words.length === 0 || text === '') return [{ text, marked: false }];
  const pattern = new RegExp(`(${words.map(escape).join('|')})`, 'gi');
  const wanted = new Set(words);
  return text
    .split(pattern)
    .filter((piece) => piece !== '')
    .map((piece) => ({ text: piece, marked: wanted.has(piece.toLowerCase()) }));
}
