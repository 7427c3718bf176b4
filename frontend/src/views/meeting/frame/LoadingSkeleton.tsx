// What the tab area shows while a stored transcript is still loading: six
// placeholder rows of 2, 1, 3, 2, 1 and 2 lines, their shimmer staggered.
export const SKELETON_ROW_LINES = [2, 1, 3, 2, 1, 2] as const;
const STAGGER_MS = 100;

export function SkeletonRows() {
  return (
    <div data-testid="transcript-skeleton" aria-hidden className="flex flex-col gap-5 py-4">
      {SKELETON_ROW_LINES.map((lines, row) => (
        <div
          key={row}
          data-testid="skeleton-row"
          className="flex animate-pulse gap-3"
          style={{ animationDelay: `${row * STAGGER_MS}ms` }}
        >
          <span className="size-6 shrink-0 rounded-full bg-sunken" />
          <div className="flex flex-1 flex-col gap-2 pt-1">
            {Array.from({ length: lines }, (_, i) => (
              <span
                key={i}
                data-testid="skeleton-line"
                className="h-3 rounded-sm bg-sunken"
                style={{ width: i === lines - 1 ? '55%' : '100%' }}
              />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
