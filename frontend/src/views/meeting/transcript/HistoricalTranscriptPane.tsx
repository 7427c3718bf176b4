// The transcript tab's pane for every meeting that is not being recorded on
// screen: the stored lines, edits, find, filter, copy and the other tabs.
import type { TranscriptPaneProps } from './paneProps';

export function HistoricalTranscriptPane(props: TranscriptPaneProps) {
  return <>{props.renderTabBar(null, {})}</>;
}
