// The transcript tab's pane while this meeting is recorded: the engine's
// lines as they grow, following the bottom.
import type { LiveTranscriptPaneProps } from './paneProps';

export function LiveTranscriptPane(props: LiveTranscriptPaneProps) {
  return <>{props.renderTabBar(null, {})}</>;
}
