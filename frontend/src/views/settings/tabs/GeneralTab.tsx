// The General tab of the settings view.
import type { TabProps } from '../tabProps';

export function GeneralTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">General</div>;
}
