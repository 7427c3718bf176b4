// One run being edited in place: Enter ends the edit, Escape cancels it, a
// paste inserts plain text. Ending (or leaving with pending input) writes the
// line's text with the run's part replaced.
import { useEffect, useLayoutEffect, useRef } from 'react';
import type { Run } from './runs';

/** The line's new text, or null when it is empty or unchanged. */
export function editedLineText(run: Run, edited: string): string | null {
  const before = run.segmentText.slice(0, run.textOffset);
  const after = run.segmentText.slice(run.textOffset + run.text.length);
  const text = `${before}${edited}${after}`.trim();
  return text === '' || text === run.segmentText.trim() ? null : text;
}

export function EditableRun({ run, onDone }: { run: Run; onDone(text: string | null): void }) {
  const ref = useRef<HTMLSpanElement | null>(null);
  const finished = useRef(false);
  const done = useRef(onDone);
  done.current = onDone;
  const finish = (cancel: boolean) => {
    if (finished.current) return;
    finished.current = true;
    done.current(cancel ? null : editedLineText(run, ref.current?.textContent ?? run.text));
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    const selection = document.getSelection();
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    selection?.removeAllRanges();
    selection?.addRange(range);
  }, []);
  // Leaving with pending input keeps it (a remount that changed nothing sends nothing).
  useEffect(() => {
    finished.current = false;
    return () => {
      if (finished.current) return;
      const text = editedLineText(run, ref.current?.textContent ?? run.text);
      if (text !== null) finishRef.current(false);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <span
      ref={ref}
      role="textbox"
      aria-label="Edit text"
      contentEditable="plaintext-only"
      suppressContentEditableWarning
      className="flow-run rounded-sm bg-sunken outline outline-1 outline-accent"
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          requestAnimationFrame(() => finish(false));
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          finish(true);
        }
      }}
      onPaste={(e) => {
        e.preventDefault();
        const text = e.clipboardData.getData('text/plain');
        document.execCommand?.('insertText', false, text);
      }}
      onBlur={() => finish(false)}
    >
      {run.text}
    </span>
  );
}
