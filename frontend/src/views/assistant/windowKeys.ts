// The window's own keys: Escape hides it when nothing else took the key, and
// Ctrl+C (Cmd+C) copies through the back end, since the window's own
// clipboard may not reach other programs.
export interface WindowKeyActions {
  hide(): void;
  copy(text: string): void;
}

/** The selected text: the selection of a focused text field, else the page's. */
export function selectedText(doc: Document): string {
  const active = doc.activeElement;
  if (active instanceof HTMLTextAreaElement || (active instanceof HTMLInputElement && active.type === 'text')) {
    const { selectionStart, selectionEnd, value } = active;
    if (selectionStart !== null && selectionEnd !== null && selectionEnd > selectionStart) return value.slice(selectionStart, selectionEnd);
    return '';
  }
  return doc.getSelection()?.toString() ?? '';
}

export function handleWindowKey(e: KeyboardEvent, doc: Document, actions: WindowKeyActions): void {
  if (e.key === 'Escape') {
    if (!e.defaultPrevented) actions.hide();
    return;
  }
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'c') {
    const text = selectedText(doc);
    if (text !== '') actions.copy(text);
  }
}
