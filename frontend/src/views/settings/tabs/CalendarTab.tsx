// The Calendar tab of the settings view.
import type { TabProps } from '../tabProps';

export function CalendarTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Calendar</div>;
}
