// The palette's second look before a reassignment the user may regret.
import { useEffect, useRef } from 'react';
import { Info, TriangleAlert } from 'lucide-react';
import { Button } from '../../../../components/shared';
import type { ConfirmText } from './confirmation';

export function ConfirmView({ text, onAccept, onCancel }: { text: ConfirmText; onAccept(): void; onCancel(): void }) {
  const accept = useRef<HTMLButtonElement | null>(null);
  useEffect(() => accept.current?.focus(), []);
  return (
    <div
      className="px-4 py-3"
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          onCancel();
        }
      }}
    >
      <div className="text-2xs font-semibold uppercase tracking-wide text-ink-3">{text.title}</div>
      <div className="mb-2 text-sm font-medium text-ink">{text.question}</div>
      <ul className="mb-3 space-y-1 text-xs">
        {text.warnings.map((w) => (
          <li key={w} className="flex gap-1.5 text-warn-ink">
            <TriangleAlert size={12} aria-hidden className="mt-0.5 shrink-0" />
            {w}
          </li>
        ))}
        {text.info && (
          <li className="flex gap-1.5 text-ink-2">
            <Info size={12} aria-hidden className="mt-0.5 shrink-0" />
            {text.info}
          </li>
        )}
      </ul>
      <div className="flex justify-end gap-2">
        <Button size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button ref={accept} size="sm" kind="primary" onClick={onAccept}>
          Reassign anyway
        </Button>
      </div>
    </div>
  );
}
