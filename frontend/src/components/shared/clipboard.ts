// The web view's own clipboard (the shell carries no clipboard operation).
//
//   await writeClipboard(markdown);

/** Writes plain text; rejects where the page has no clipboard, so that no caller reports a copy that never happened. */
export async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error("The clipboard isn't available here");
  await navigator.clipboard.writeText(text);
}
