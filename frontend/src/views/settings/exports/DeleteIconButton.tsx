// The trash button of a template or action row: the first press arms it, a
// second press within a few seconds deletes.
//   <DeleteIconButton object="template Default note" onDelete={remove} />
import { Trash2 } from 'lucide-react';
import { cn, IconButton } from '../../../components/shared';
import { useTwoClickConfirm } from '../../../components/shared/useTwoClickConfirm';

export function DeleteIconButton({ object, onDelete }: { object: string; onDelete(): void }) {
  const del = useTwoClickConfirm(onDelete);
  return (
    <IconButton
      icon={<Trash2 size={13} aria-hidden />}
      label={`Delete ${object}`}
      tooltip={del.confirming ? 'Click again to delete' : undefined}
      active={del.confirming}
      className={cn(del.confirming && 'bg-rec text-white hover:bg-rec hover:text-white')}
      onClick={del.trigger}
    />
  );
}
