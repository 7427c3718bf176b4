// The Exports tab of the settings view.
import type { TabProps } from '../tabProps';

export function ExportsTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Exports</div>;
}
