// One open or done action point: the tick, the description edited in place,
// delete on hover and the assignee chip.
import { useEffect, useRef, useState } from 'react';
import { Check, Trash2 } from 'lucide-react';
import { IconButton } from '../../../components/shared/Buttons';
import { cn } from '../../../components/shared/cn';
import type { RosterSpeaker } from '../types';
import { AssigneeChip } from './AssigneeChip';
import { PlainTextArea } from './PlainTextArea';
import type { ActionPoint, ActionPointOperations } from './useActionPoints';

export function ActionRow({
  point,
  person,
  ops,
  onAssign,
}: {
  point: ActionPoint;
  person: RosterSpeaker | null;
  ops: ActionPointOperations;
  onAssign(): void;
}) {
  const done = point.status === 'done';
  const [text, setText] = useState(point.description);
  const [focused, setFocused] = useState(false);
  // Escape leaves without committing what was typed.
  const cancelled = useRef(false);
  useEffect(() => {
    if (!focused) setText(point.description);
  }, [point.description, focused]);

  const commit = () => {
    const next = text.trim();
    if (next === point.description.trim()) return;
    if (next === '') ops.remove(point.id);
    else ops.setDescription(point.id, next);
  };

  return (
    <div className="group flex items-start gap-2.5 rounded-md px-2 py-1.5 hover:bg-hover" data-testid="action-row">
      <button
        type="button"
        aria-label={done ? 'Mark not done' : 'Mark done'}
        aria-pressed={done}
        onClick={() => ops.setStatus(point.id, done ? 'open' : 'done')}
        className={cn(
          'mt-0.5 inline-flex h-4 w-4 shrink-0 items-center justify-center rounded-full border',
          done ? 'border-good bg-good text-white' : 'border-line-strong text-transparent hover:text-ink-4',
        )}
      >
        <Check size={10} aria-hidden />
      </button>
      <PlainTextArea
        aria-label="Action"
        value={text}
        className={cn(done && 'text-ink-3 line-through')}
        onFocus={() => {
          cancelled.current = false;
          setFocused(true);
        }}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          setFocused(false);
          if (cancelled.current) {
            cancelled.current = false;
            setText(point.description);
            return;
          }
          commit();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey) {
            e.preventDefault();
            e.currentTarget.blur();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            cancelled.current = true;
            setText(point.description);
            e.currentTarget.blur();
          }
        }}
      />
      <IconButton
        icon={<Trash2 size={13} />}
        label="Delete action"
        size="xs"
        className="opacity-0 group-hover:opacity-100 focus:opacity-100"
        onClick={() => ops.remove(point.id)}
      />
      <AssigneeChip point={point} person={person} faded={done} onClick={onAssign} />
    </div>
  );
}
