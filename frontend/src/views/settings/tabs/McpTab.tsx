// The MCP tab of the settings view.
import type { TabProps } from '../tabProps';

export function McpTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">MCP</div>;
}
