// The LLMs tab of the settings view.
import type { TabProps } from '../tabProps';

export function LlmsTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">LLMs</div>;
}
