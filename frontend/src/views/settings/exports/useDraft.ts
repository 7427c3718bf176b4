// The text a saved-as-you-type field shows right now, before its commit: the
// previews and tests read it. The field's own input events bubble to the
// wrapper that `onInput` goes on.
//
//   const url = useDraft(stored);  <div onInput={url.onInput}><AutosaveText value={stored} … /></div>
import { useEffect, useState, type FormEvent } from 'react';

export interface Draft {
  text: string;
  onInput(event: FormEvent<HTMLElement>): void;
}

export function useDraft(stored: string | null): Draft {
  const [text, setText] = useState(stored ?? '');
  useEffect(() => setText(stored ?? ''), [stored]);
  return {
    text,
    onInput: (event) => {
      const target = event.target;
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) setText(target.value);
    },
  };
}
