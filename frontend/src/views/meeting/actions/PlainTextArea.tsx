// A text area that grows with its text and takes pasted content as plain text.
import { forwardRef, useLayoutEffect, useRef, type TextareaHTMLAttributes } from 'react';
import { cn } from '../../../components/shared/cn';

export const PlainTextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement> & { value: string }>(
  function PlainTextArea({ className, value, onChange, ...rest }, ref) {
    const own = useRef<HTMLTextAreaElement | null>(null);
    useLayoutEffect(() => {
      const el = own.current;
      if (!el) return;
      el.style.height = 'auto';
      // A hidden tab measures 0: keep the row's own height rather than collapse the field.
      if (el.scrollHeight > 0) el.style.height = `${el.scrollHeight}px`;
    }, [value]);
    return (
      <textarea
        {...rest}
        ref={(el) => {
          own.current = el;
          if (typeof ref === 'function') ref(el);
          else if (ref) ref.current = el;
        }}
        rows={1}
        value={value}
        onChange={onChange}
        className={cn('w-full resize-none overflow-hidden bg-transparent text-sm text-ink outline-none', className)}
        onPaste={(e) => {
          e.preventDefault();
          const text = e.clipboardData.getData('text/plain');
          const el = e.currentTarget;
          el.setRangeText(text, el.selectionStart, el.selectionEnd, 'end');
          el.dispatchEvent(new Event('input', { bubbles: true }));
        }}
      />
    );
  },
);
