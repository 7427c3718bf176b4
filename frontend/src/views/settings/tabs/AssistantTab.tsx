// The Assistant tab of the settings view.
import type { TabProps } from '../tabProps';

export function AssistantTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Assistant</div>;
}
