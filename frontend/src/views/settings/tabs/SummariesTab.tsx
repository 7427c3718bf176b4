// The Summaries tab of the settings view.
import type { TabProps } from '../tabProps';

export function SummariesTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Summaries</div>;
}
