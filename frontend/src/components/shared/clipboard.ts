// The web view's own clipboard (the shell carries no clipboard operation).
//
//   await writeClipboard(markdown);

/** Writes plain text; does nothing where the page has no clipboard. */
export async function writeClipboard(text: string): Promise<void> {
  await navigator.clipboard?.writeText(text);
}
