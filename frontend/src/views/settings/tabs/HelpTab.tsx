// The Help tab of the settings view.
import type { TabProps } from '../tabProps';

export function HelpTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Help</div>;
}
