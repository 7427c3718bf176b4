// The body of the "Exported" receipt: the saved file's name (or its whole
// path where it cannot be shown), how many screenshots were written beside it,
// and how many characters of a PDF were left blank for want of a font. The
// warning comes first: a long path after it cannot push it out of sight.

/** The last part of a path after its last slash or backslash; "file" when that is empty. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'file';
}

function withScreenshots(what: string, screenshots: number): string {
  if (!(screenshots > 0)) return what;
  return `${what} and ${screenshots} ${screenshots === 1 ? 'screenshot' : 'screenshots'}`;
}

/** The sentence for characters no installed font could draw; empty when there are none. */
export function undrawnSentence(undrawn: number): string {
  if (!(undrawn > 0)) return '';
  return `${undrawn} ${undrawn === 1 ? 'character' : 'characters'} could not be drawn: no installed font has them`;
}

function withUndrawn(what: string, undrawn: number): string {
  const sentence = undrawnSentence(undrawn);
  return sentence ? `${sentence}. ${what}` : what;
}

export function receiptBody(path: string, screenshots: number, undrawn = 0): string {
  return withUndrawn(withScreenshots(fileNameOf(path), screenshots), undrawn);
}

/** Where no desktop can show the file, the receipt names the whole path instead. */
export function receiptPathBody(path: string, screenshots: number, undrawn = 0): string {
  return withUndrawn(withScreenshots(path || 'file', screenshots), undrawn);
}
