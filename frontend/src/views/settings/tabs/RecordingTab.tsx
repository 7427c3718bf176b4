// The Recording behaviour tab of the settings view.
import type { TabProps } from '../tabProps';

export function RecordingTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Recording behaviour</div>;
}
