// Grey stand-ins for rows or cards while the first answer is on its way.
import { cn } from '../../components/shared';

export function Skeleton({ rows, tall = false }: { rows: number; tall?: boolean }) {
  return (
    <div aria-busy="true" aria-label="Loading" className="flex flex-col gap-2">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className={cn('animate-pulse rounded-md bg-sunken', tall ? 'h-24' : 'h-12')} />
      ))}
    </div>
  );
}
