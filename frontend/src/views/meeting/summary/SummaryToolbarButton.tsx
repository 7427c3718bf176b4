// The toolbar's compact summary button on the summary tab; it generates
// through the handle the summary tab fills.
import { SummaryButton } from './SummaryButton';
import type { SummaryTabHandle } from './SummaryTab';

export function SummaryToolbarButton({
  handle,
  enabled,
  complete = false,
}: {
  handle: { current: SummaryTabHandle | null };
  enabled: boolean;
  /** The tab's summary is complete ("Regenerate"); from the tab's state callback. */
  complete?: boolean;
}) {
  return (
    <SummaryButton variant="compact" complete={complete} disabled={!enabled} onGenerate={(recipe) => handle.current?.generate(recipe)} />
  );
}
