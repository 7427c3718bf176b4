// The About tab of the settings view.
import type { TabProps } from '../tabProps';

export function AboutTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">About</div>;
}
