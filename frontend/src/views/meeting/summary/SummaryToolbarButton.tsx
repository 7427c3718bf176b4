// The toolbar's compact summary button on the summary tab.
import type { SummaryTabHandle } from './SummaryTab';

export function SummaryToolbarButton(_props: { handle: { current: SummaryTabHandle | null }; enabled: boolean }) {
  return null;
}
