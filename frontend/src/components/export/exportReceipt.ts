// The body of the "Exported" receipt: the saved file's name (or its whole
// path where it cannot be shown) and how many screenshots were written beside it.

/** The last part of a path after its last slash or backslash; "file" when that is empty. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'file';
}

function withScreenshots(what: string, screenshots: number): string {
  if (!(screenshots > 0)) return what;
  return `${what} and ${screenshots} ${screenshots === 1 ? 'screenshot' : 'screenshots'}`;
}

export function receiptBody(path: string, screenshots: number): string {
  return withScreenshots(fileNameOf(path), screenshots);
}

/** Where no desktop can show the file, the receipt names the whole path instead. */
export function receiptPathBody(path: string, screenshots: number): string {
  return withScreenshots(path || 'file', screenshots);
}
