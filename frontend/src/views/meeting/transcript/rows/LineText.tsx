// A committed line's text, edited in place: blur stores it, Enter inside the
// text splits the line, Backspace at its start merges it into the one above.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { TranscriptLine } from '../../types';
import type { FocusTarget, TranscriptEdits } from '../layout';
import { caretOffset, placeCaret } from './caret';

export const EDIT_HINT_MS = 1200;

export interface LineTextProps {
  line: TranscriptLine;
  edits: TranscriptEdits;
  /** The focus hint when it names this line. */
  focus: FocusTarget | null;
  className?: string;
}

export function LineText({ line, edits, focus, className }: LineTextProps) {
  const el = useRef<HTMLSpanElement>(null);
  // The text typed since the last store; null when nothing is pending.
  const pending = useRef<string | null>(null);
  const latest = useRef({ line, edits });
  latest.current = { line, edits };
  const [hint, setHint] = useState(false);
  const [editing, setEditing] = useState(false);
  const hintTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // React must not fight the browser over the edited text: it is set here,
  // not rendered as children, whenever the stored text changes.
  useLayoutEffect(() => {
    if (el.current && pending.current === null && el.current.textContent !== line.text) el.current.textContent = line.text;
  }, [line.text]);

  useEffect(() => {
    if (!focus) return;
    const frame = requestAnimationFrame(() => {
      if (!el.current) return;
      el.current.focus();
      placeCaret(el.current, focus.offset);
    });
    return () => cancelAnimationFrame(frame);
  }, [focus]);

  const commit = () => {
    const text = pending.current;
    pending.current = null;
    if (text !== null && text !== latest.current.line.text) latest.current.edits.handleTextEdit(latest.current.line, text);
  };
  useEffect(
    () => () => {
      if (hintTimer.current) clearTimeout(hintTimer.current);
      commit();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  return (
    <span className="relative">
      <span
        ref={el}
        role="textbox"
        aria-label="Line text"
        contentEditable="plaintext-only"
        suppressContentEditableWarning
        spellCheck={false}
        data-line-text=""
        className={className}
        onPointerEnter={() => {
          hintTimer.current = setTimeout(() => setHint(true), EDIT_HINT_MS);
        }}
        onPointerLeave={() => {
          if (hintTimer.current) clearTimeout(hintTimer.current);
          setHint(false);
        }}
        onFocus={() => {
          setEditing(true);
          setHint(false);
        }}
        onInput={(e) => {
          pending.current = e.currentTarget.textContent ?? '';
        }}
        onBlur={() => {
          setEditing(false);
          commit();
        }}
        onPaste={(e) => {
          e.preventDefault();
          const text = e.clipboardData.getData('text/plain');
          const doc = e.currentTarget.ownerDocument;
          const sel = doc.getSelection();
          if (!sel || sel.rangeCount === 0) return;
          const range = sel.getRangeAt(0);
          range.deleteContents();
          range.insertNode(doc.createTextNode(text));
          range.collapse(false);
          pending.current = e.currentTarget.textContent ?? '';
        }}
        onKeyDown={(e) => {
          const node = e.currentTarget;
          if (e.key === 'Enter') {
            e.preventDefault();
            const text = node.textContent ?? '';
            const at = caretOffset(node);
            if (at === null || at <= 0 || at >= text.length) return;
            pending.current = null;
            latest.current.edits.handleSplit(latest.current.line, text.slice(0, at), text.slice(at));
          } else if (e.key === 'Backspace' && caretOffset(node) === 0) {
            e.preventDefault();
            pending.current = null;
            latest.current.edits.handleMerge(latest.current.line, (node.textContent ?? '').trim());
          }
        }}
      />
      {hint && !editing && (
        <span role="tooltip" className="pointer-events-none absolute -top-6 left-0 rounded bg-ink px-1.5 py-0.5 text-2xs text-bg">
          Click to edit
        </span>
      )}
    </span>
  );
}
