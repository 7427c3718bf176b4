// The Speakers tab of the settings view.
import type { TabProps } from '../tabProps';

export function SpeakersTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Speakers</div>;
}
