// The Dictation tab of the settings view.
import type { TabProps } from '../tabProps';

export function DictationTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Dictation</div>;
}
