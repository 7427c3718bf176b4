// The Sync tab of the settings view.
import type { TabProps } from '../tabProps';

export function SyncTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Sync</div>;
}
