// The Meeting apps tab of the settings view.
import type { TabProps } from '../tabProps';

export function MeetingAppsTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Meeting apps</div>;
}
