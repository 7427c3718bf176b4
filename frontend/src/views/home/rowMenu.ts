// The items of a recordings row's menu, in order, each only where it applies.
//
//   rowMenuEntries(row, { onHomeList: true, beingRecorded: false, merge })
import type { MeetingRow } from '../../query/lists';
import type { MergeFlags } from './mergeEligibility';

export type RowAction = 'tags' | 'mergeWithNext' | 'mergeIntoPrevious' | 'moveToImports' | 'toggleAutoRecord' | 'delete';

export interface RowMenuEntry {
  action: RowAction;
  label: string;
  disabled?: boolean;
  /** A second click is needed; the first shows this label. */
  confirmLabel?: string;
}

export interface RowMenuContext {
  /** Merges and moving to imports are offered only in the recordings list. */
  onHomeList: boolean;
  beingRecorded: boolean;
  merge?: MergeFlags;
}

export const CONFIRM_LABEL = 'Click to confirm';

export function rowMenuEntries(row: MeetingRow, ctx: RowMenuContext): RowMenuEntry[] {
  const out: RowMenuEntry[] = [{ action: 'tags', label: 'Tags…' }];
  const ended = row.state === 'ended';
  if (ended && ctx.onHomeList) {
    out.push({ action: 'mergeWithNext', label: 'Merge with next recording', disabled: !ctx.merge?.withNext });
    out.push({ action: 'mergeIntoPrevious', label: 'Merge with previous recording', disabled: !ctx.merge?.withPrevious });
    if (row.source === 'imported') out.push({ action: 'moveToImports', label: 'Move to imports' });
  }
  if (row.state === 'scheduled')
    out.push({ action: 'toggleAutoRecord', label: row.skipAutoRecord === true ? 'Allow auto-record' : "Don't auto-record" });
  if (!ctx.beingRecorded)
    out.push({
      action: 'delete',
      label: row.state === 'scheduled' ? 'Delete event' : 'Delete recording',
      confirmLabel: CONFIRM_LABEL,
    });
  return out;
}
