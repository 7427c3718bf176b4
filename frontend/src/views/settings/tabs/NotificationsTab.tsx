// The Notifications tab of the settings view.
import type { TabProps } from '../tabProps';

export function NotificationsTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Notifications</div>;
}
