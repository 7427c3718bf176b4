// A label edited in place: focus edits, Enter keeps, Escape gives the old text
// back, and a blank or unchanged text commits nothing. After a commit the
// label shows the new text until its value catches up.
//
//   <InlineEditableLabel value={title} placeholder="New recording" editLabel="Edit title" onCommit={save} ref={handle} />
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type Ref } from 'react';
import { Pencil } from 'lucide-react';
import { cn } from './cn';

export interface InlineEditableLabelHandle {
  /** Focuses with the caret at the end (or the placeholder selected). */
  startEdit(): void;
}

export interface InlineEditableLabelProps {
  value: string | null | undefined;
  placeholder?: string;
  onCommit(text: string): void;
  editLabel?: string;
  hideEditIcon?: boolean;
  iconSize?: number;
  className?: string;
  ref?: Ref<InlineEditableLabelHandle>;
}

function selectContents(el: HTMLElement, collapseToEnd: boolean) {
  const selection = window.getSelection();
  if (!selection) return;
  const range = document.createRange();
  range.selectNodeContents(el);
  if (collapseToEnd) range.collapse(false);
  selection.removeAllRanges();
  selection.addRange(range);
}

function insertPlainText(text: string) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
}

export function InlineEditableLabel({
  value,
  placeholder = '',
  onCommit,
  editLabel = 'Edit',
  hideEditIcon = false,
  iconSize = 14,
  className,
  ref,
}: InlineEditableLabelProps) {
  const el = useRef<HTMLSpanElement | null>(null);
  const [editing, setEditing] = useState(false);
  const before = useRef('');
  const cancelled = useRef(false);
  // The committed text, shown until `value` changes.
  const [committed, setCommitted] = useState<{ text: string; over: string | null | undefined } | null>(null);
  useEffect(() => {
    if (committed && committed.over !== value) setCommitted(null);
  }, [value, committed]);

  const current = value ?? '';
  const shown = committed ? committed.text : current || placeholder;
  const showingPlaceholder = !committed && current === '' && placeholder !== '';

  useLayoutEffect(() => {
    if (!editing && el.current && el.current.textContent !== shown) el.current.textContent = shown;
  }, [shown, editing]);

  const begin = (collapseToEnd: boolean) => {
    const node = el.current;
    if (!node) return;
    node.focus();
    selectContents(node, !showingPlaceholder && collapseToEnd);
  };
  useImperativeHandle(ref, () => ({ startEdit: () => begin(true) }));

  const finish = () => {
    const node = el.current;
    setEditing(false);
    if (!node) return;
    if (cancelled.current) {
      cancelled.current = false;
      node.textContent = before.current;
      return;
    }
    const text = (node.textContent ?? '').trim();
    if (text === '' || text === placeholder) {
      node.textContent = shown;
      return;
    }
    node.textContent = text;
    if (text !== current) {
      setCommitted({ text, over: value });
      onCommit(text);
    }
  };

  return (
    <span className={cn('group/label relative inline-flex min-w-0 items-center gap-1.5', className)}>
      <span
        ref={el}
        role="textbox"
        aria-label={editLabel}
        tabIndex={0}
        contentEditable
        suppressContentEditableWarning
        spellCheck={false}
        autoCorrect="off"
        autoCapitalize="off"
        data-gramm="false"
        data-gramm_editor="false"
        data-enable-grammarly="false"
        data-placeholder={showingPlaceholder || undefined}
        className={cn(
          'min-w-[2ch] rounded-sm outline-none focus:bg-sunken',
          showingPlaceholder && !editing && 'text-ink-3',
        )}
        onMouseDown={(e) => {
          // A press on the placeholder only focuses: the placeholder is replaced whole.
          if (e.button === 0 && showingPlaceholder && document.activeElement !== el.current) {
            e.preventDefault();
            begin(false);
          }
        }}
        onFocus={() => {
          if (editing) return;
          setEditing(true);
          before.current = el.current?.textContent ?? '';
          if (showingPlaceholder && el.current) selectContents(el.current, false);
        }}
        onBlur={finish}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            el.current?.blur();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            cancelled.current = true;
            el.current?.blur();
          }
        }}
        onPaste={(e) => {
          e.preventDefault();
          insertPlainText(e.clipboardData.getData('text/plain').replace(/\s*\n\s*/g, ' '));
        }}
      />
      {!hideEditIcon && !editing && (
        <button
          type="button"
          aria-label={editLabel}
          className="inline-flex shrink-0 items-center justify-center rounded-sm p-0.5 text-ink-3 opacity-0 hover:text-ink focus:opacity-100 group-hover/label:opacity-100"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => begin(true)}
        >
          <Pencil size={iconSize} aria-hidden />
        </button>
      )}
    </span>
  );
}
