// When entered text is sent: a saved name only when it differs from the
// stored one, an autosaved text whenever it differs (empty as null).
//
//   savedTextCommit({ text: '  ', stored: 'Ada', emptyResets: false }) // { kind: 'restore' }

export type SavedTextOutcome = { kind: 'restore' } | { kind: 'send'; text: string };

export function savedTextCommit({ text, stored, emptyResets }: { text: string; stored: string; emptyResets: boolean }): SavedTextOutcome {
  const trimmed = text.trim();
  if (trimmed === stored || (trimmed === '' && !emptyResets)) return { kind: 'restore' };
  return { kind: 'send', text: trimmed };
}

/** An autosaved field's text as it is stored: empty is null. */
export function storedForm(text: string): string | null {
  return text === '' ? null : text;
}

/** Whether the field's text differs from the stored value, so that a commit is due. */
export function autosaveDue(text: string, stored: string | null): boolean {
  return storedForm(text) !== (stored === '' ? null : stored);
}
