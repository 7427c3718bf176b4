// Which finished recordings can merge with their neighbour in time: both
// finished, neither an import, at most four hours from one's end to the
// other's start. Neighbours are taken among the finished recordings of the
// whole (unfiltered) list, newest first.
//
//   const merge = mergeEligibility(recordings); merge.get(id)?.withNext
import type { Id } from '../../query/keys';

export const MERGE_GAP_SECONDS = 14_400;

export interface MergeFlags {
  /** Into the older neighbour. */
  withPrevious: boolean;
  /** With the newer neighbour. */
  withNext: boolean;
}

export interface MergeCandidate {
  id: Id;
  state?: unknown;
  startedAt?: unknown;
  endedAt?: unknown;
  source?: unknown;
  contentKind?: unknown;
}

/** File imports and phone recordings never merge. */
export const isImport = (m: MergeCandidate) => m.contentKind === 'import' || m.source === 'imported';

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** Flags for every finished recording of `recordings` (newest first); others have none. */
export function mergeEligibility(recordings: readonly MergeCandidate[]): Map<Id, MergeFlags> {
  const ended = recordings.filter((m) => m.state === 'ended');
  const out = new Map<Id, MergeFlags>();
  ended.forEach((m, n) => {
    const older = ended[n + 1];
    const newer = ended[n - 1];
    const start = num(m.startedAt);
    const end = num(m.endedAt);
    let withPrevious = false;
    let withNext = false;
    if (!isImport(m)) {
      const olderEnd = older ? num(older.endedAt) : null;
      withPrevious = !!older && !isImport(older) && olderEnd !== null && start !== null && start - olderEnd <= MERGE_GAP_SECONDS;
      const newerStart = newer ? num(newer.startedAt) : null;
      withNext = !!newer && !isImport(newer) && end !== null && newerStart !== null && newerStart - end <= MERGE_GAP_SECONDS;
    }
    out.set(m.id, { withPrevious, withNext });
  });
  return out;
}
