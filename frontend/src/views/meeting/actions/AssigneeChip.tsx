// Who an action point is assigned to: the person's avatar, the name the model
// guessed, or an empty circle; a click opens the assign palette.
import { UserRound } from 'lucide-react';
import { Avatar } from '../../../components/shared/Avatar';
import { Tooltip } from '../../../components/shared/Tooltip';
import { cn } from '../../../components/shared/cn';
import type { RosterSpeaker } from '../types';
import type { ActionPoint } from './useActionPoints';

/** The chip's tooltip, which is also its accessible name. */
export function assigneeTitle(point: ActionPoint, person: RosterSpeaker | null): string {
  if (person) return `Assigned to ${person.label?.trim() || 'speaker'} · click to change`;
  if (point.assigneeNameRaw) return `LLM guessed "${point.assigneeNameRaw}". Click to assign`;
  return 'Assign to someone';
}

export function AssigneeChip({
  point,
  person,
  faded,
  onClick,
}: {
  point: ActionPoint;
  person: RosterSpeaker | null;
  faded: boolean;
  onClick(): void;
}) {
  const title = assigneeTitle(point, person);
  return (
    <Tooltip content={title}>
      <button type="button" aria-label={title} onClick={onClick} className="inline-flex shrink-0 items-center rounded-full">
        {person ? (
          <Avatar speaker={person} size={22} className={cn(faded && 'opacity-55')} />
        ) : point.assigneeNameRaw ? (
          <span className="max-w-32 truncate rounded-full border border-dashed border-line px-2 py-0.5 text-xs italic text-ink-3">
            {point.assigneeNameRaw}
          </span>
        ) : (
          <span className="inline-flex h-[22px] w-[22px] items-center justify-center rounded-full border border-dashed border-line text-ink-4">
            <UserRound size={12} aria-hidden />
          </span>
        )}
      </button>
    </Tooltip>
  );
}
