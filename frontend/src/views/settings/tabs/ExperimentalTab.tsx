// The Experimental tab of the settings view.
import type { TabProps } from '../tabProps';

export function ExperimentalTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Experimental</div>;
}
