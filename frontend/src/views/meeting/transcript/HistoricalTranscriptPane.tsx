// The transcript tab's pane for every meeting that is not being recorded on
// screen: the stored lines with the live speaker overlay, edits, find, the
// speaker filter, copy and the other tabs.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { SummaryTabHandle, SummaryTabProps, SummaryTabState } from '../summary/SummaryTab';
import { SummaryToolbarButton } from '../summary/SummaryToolbarButton';
import { useLlmStreaming } from '../summary/useLlmStreaming';
import type { Id, TranscriptLine } from '../types';
import { chunks } from '../../../windows/chunks';
import { LazyView } from '../../../windows/LazyView';
import { isCommitted, useSegmentAnnotations } from './annotations';
import { useTranscriptEdits } from './edits/useTranscriptEdits';
import { SpeakerFilter } from './filter/SpeakerFilter';
import { filterLines, filterOptions, lineMatchesFilter, pruneSelection } from './filter/speakerFilter';
import type { SplitHandles } from './layout';
import { useEditableLines } from './pane/editableLines';
import { PaneFrame } from './pane/PaneFrame';
import { labelLines, useSpeakerOverlay } from './pane/speakerOverlay';
import { PaneSentence } from './pane/TabContent';
import { noSummaryText } from './pane/sentences';
import type { TranscriptPaneProps } from './paneProps';

const noSelection: ReadonlySet<string> = new Set();

export function HistoricalTranscriptPane(props: TranscriptPaneProps) {
  const detail = useMeetingDetailContext();
  const { meetingId, meeting, segments, speakers, screenshots, transcriptActions, transcriptScroll } = detail;
  const ended = meeting?.state === 'ended';
  const focusMode = useFocusModeStore((s) => s.active);

  const overlaid = useSpeakerOverlay(segments) as TranscriptLine[];
  const { lines, ops } = useEditableLines(overlaid);
  const labelled = useMemo(() => labelLines(lines, speakers), [lines, speakers]);
  const { displaySegments, annotate } = useSegmentAnnotations(labelled, speakers);
  const edits = useTranscriptEdits(lines, ops);

  const options = useMemo(() => filterOptions(displaySegments, speakers), [displaySegments, speakers]);
  const filterShown = ended && options.length > 0;
  const [rawSelection, setSelection] = useState<ReadonlySet<string>>(noSelection);
  const selection = useMemo(() => (filterShown ? pruneSelection(rawSelection, options) : noSelection), [filterShown, rawSelection, options]);
  useEffect(() => {
    if (selection !== rawSelection && filterShown) setSelection(selection);
  }, [selection, rawSelection, filterShown]);
  const shown = useMemo(() => filterLines(displaySegments, selection), [displaySegments, selection]);
  const searchable = useMemo(() => shown.filter(isCommitted), [shown]);

  // The player bar's selection marks or unmarks lines as important.
  const displayRef = useRef(displaySegments);
  displayRef.current = displaySegments;
  useEffect(() => {
    const holder = transcriptActions.current;
    holder.toggleImportant = (ids: Id[]) => {
      const chosen = displayRef.current.filter((l) => ids.includes(l.id));
      const value = !chosen.every((l) => l.important);
      for (const line of chosen) if (!!line.important !== value) annotate(line, 'important', value);
    };
    return () => {
      delete holder.toggleImportant;
    };
  }, [transcriptActions, annotate]);

  const splitRequest = props.split?.request;
  const split: SplitHandles | undefined = useMemo(
    () =>
      ended && !focusMode && splitRequest
        ? { pendingSegmentId: props.split?.pendingSegmentId ?? null, request: (line) => splitRequest(line.id, line.startTime) }
        : undefined,
    [ended, focusMode, splitRequest, props.split?.pendingSegmentId],
  );

  const [summaryState, setSummaryState] = useState<SummaryTabState | null>(null);
  const summaryHandle = useRef<SummaryTabHandle | null>(null);
  const hasContent = segments.length > 0 || screenshots.length > 0;
  const navigate = useCallback((seconds: number) => transcriptScroll.current.navigateToTime?.(seconds), [transcriptScroll]);
  // A note's line may be one the speaker filter hides: show every line again first.
  const goToLine = useCallback(
    (line: TranscriptLine) => {
      if (!lineMatchesFilter(line, selection)) setSelection(noSelection);
      navigate(line.startTime);
    },
    [selection, navigate],
  );
  const summaryProps: SummaryTabProps = { meetingId, hasContent, onNavigateToTime: navigate, onStateChange: setSummaryState, handle: summaryHandle };
  const summary = ended ? (
    <LazyView chunk={chunks.summaryTab} pick="SummaryTab" props={summaryProps} />
  ) : (
    <PaneSentence>{noSummaryText('historical', meeting?.state)}</PaneSentence>
  );
  const streaming = useLlmStreaming(meetingId);

  const tab = props.activeTab;
  const copyEnabled = ended && (tab !== 'summary' || summaryState?.complete === true);

  return (
    <PaneFrame
      kind="historical"
      pane={props}
      lines={shown}
      searchable={searchable}
      allLines={displaySegments}
      edits={edits}
      annotate={annotate}
      findEnabled={ended}
      copyEnabled={copyEnabled}
      canCapture={props.liveSource.isLive}
      badges={{ streaming }}
      filter={
        filterShown
          ? (closeFind) => <SpeakerFilter options={options} selection={selection} onChange={setSelection} onOpen={closeFind} />
          : undefined
      }
      summary={summary}
      summaryButton={
        <SummaryToolbarButton
          handle={summaryHandle}
          complete={summaryState?.complete}
          enabled={ended && hasContent && summaryState !== null && summaryState.loaded && !summaryState.busy}
        />
      }
      insights={ended && segments.length > 0}
      split={split}
      onGoToLine={goToLine}
    />
  );
}
