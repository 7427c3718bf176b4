// The Transcription tab of the settings view.
import type { TabProps } from '../tabProps';

export function TranscriptionTab(_props: TabProps) {
  return <div data-testid="settings-tab-placeholder">Transcription</div>;
}
