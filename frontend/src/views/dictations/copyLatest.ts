// When Ctrl+C (Cmd+C on macOS) copies the newest dictation: never while the
// user is typing or has something of their own in front of the list.
//
//   if (copiesLatest(event, document, isMacPlatform())) copy(newest);

const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';
const OPEN_LAYER = '[role="dialog"], [role="menu"], [role="alertdialog"]';

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function copiesLatest(e: KeyLike, doc: Document, mac: boolean): boolean {
  if (e.key.toLowerCase() !== 'c' || e.shiftKey || e.altKey) return false;
  if (mac ? !e.metaKey : !e.ctrlKey) return false;
  const focused = doc.activeElement;
  if (focused instanceof HTMLElement && (focused.isContentEditable || focused.matches(EDITABLE))) return false;
  if (doc.querySelector(OPEN_LAYER)) return false;
  const selection = doc.getSelection();
  return !selection || selection.isCollapsed || selection.toString() === '';
}
