// The banner that asks before a meeting is split in two at a line.
import { Button } from '../../../components/shared/Buttons';
import { splitHalvesText, type MeetingSplit } from './useMeetingSplit';

export function SplitBanner({ split }: { split: MeetingSplit }) {
  if (!split.splitPending || !split.splitBreakdown) return null;
  const busy = split.splitInProgress;
  return (
    <div role="alert" data-testid="split-banner" className="flex flex-wrap items-center gap-3 rounded-md border border-line bg-sunken px-3 py-2 text-sm">
      <span className="font-medium text-ink">Split into two recordings?</span>
      <span className="text-ink-2 tabular-nums">{splitHalvesText(split.splitBreakdown)}</span>
      <span className="ml-auto flex gap-2">
        <Button size="sm" kind="ghost" disabled={busy} onClick={split.cancel}>
          Cancel
        </Button>
        <Button size="sm" kind="primary" disabled={busy} onClick={split.confirm}>
          {busy ? 'Splitting…' : 'Split'}
        </Button>
      </span>
    </div>
  );
}
