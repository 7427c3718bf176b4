// The body of the "Exported" receipt: the saved file's name and how many
// screenshots were written beside it.

/** The last part of a path after its last slash or backslash; "file" when that is empty. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || 'file';
}

export function receiptBody(path: string, screenshots: number): string {
  const name = fileNameOf(path);
  if (!(screenshots > 0)) return name;
  return `${name} and ${screenshots} ${screenshots === 1 ? 'screenshot' : 'screenshots'}`;
}
