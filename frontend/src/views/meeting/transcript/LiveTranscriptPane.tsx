// The transcript tab's pane while this meeting is recorded: the engine's
// lines as they grow, following the bottom until the user scrolls away.
import { ArrowDown } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { Button } from '../../../components/shared';
import { useEngineStore, type LiveSegment } from '../../../stores/engineStore';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { TranscriptLine } from '../types';
import { useTranscriptEdits, type LocalLineOps } from './edits/useTranscriptEdits';
import type { LiveTextSource, ProposalAnswers } from './layout';
import { useLiveTextSource } from './live/engineLiveText';
import { useLiveAutoScroll } from './live/useLiveAutoScroll';
import { lazyIdSet } from './pane/lazyIdSet';
import { PaneFrame } from './pane/PaneFrame';
import { PaneSentence } from './pane/TabContent';
import { noSummaryText } from './pane/sentences';
import { logFailure, useOptionalBridge } from './pane/useBridge';
import type { LiveTranscriptPaneProps } from './paneProps';

const dispatch = (action: Parameters<ReturnType<typeof useEngineStore.getState>['dispatch']>[0]) =>
  useEngineStore.getState().dispatch(action);

// The live pane's lines are the engine store's; its local edits are the store's segment actions.
const engineOps: LocalLineOps = {
  updateSegment: (id, fields) => dispatch({ type: 'segmentPatched', id, patch: fields as Partial<LiveSegment> }),
  insertAfter: (afterId, line) => dispatch({ type: 'segmentInserted', afterId, segment: line as LiveSegment }),
  removeSegment: (id) => dispatch({ type: 'segmentDeleted', id }),
};

// The frame hands a new map of pending text with every token: only the live
// text source takes it, and the rest of the pane, memoised on its other
// inputs, does not redraw for it.
export function LiveTranscriptPane({ liveTextOf, ...rest }: LiveTranscriptPaneProps) {
  const liveText = useLiveTextSource(liveTextOf);
  return <LivePaneBody {...rest} liveText={liveText} />;
}

type LivePaneBodyProps = Omit<LiveTranscriptPaneProps, 'liveTextOf'> & { liveText: LiveTextSource };

const LivePaneBody = memo(function LivePaneBody({ liveText, ...props }: LivePaneBodyProps) {
  const { meetingId, transcriptScroll } = useMeetingDetailContext();
  const bridge = useOptionalBridge();
  const edits = useTranscriptEdits(props.lines, engineOps);
  const saved = useMemo(() => lazyIdSet(props.committed, () => true), [props.committed]);

  const annotate = useCallback(
    (line: TranscriptLine, field: 'important' | 'redacted', value: boolean) => {
      const flags = { important: line.important ?? false, redacted: line.redacted ?? false, [field]: value };
      dispatch({ type: 'segmentPatched', id: line.id, patch: flags });
      bridge?.database
        .updateSegmentAnnotations(line.id, flags.important, flags.redacted)
        .catch(logFailure('LiveTranscriptPane', 'db_update_segment_annotations'));
    },
    [bridge],
  );
  const proposals: ProposalAnswers = useMemo(
    () => ({
      accept: (speakerId) => void bridge?.database.acceptCandidate(meetingId, speakerId).catch(() => {}),
      dismiss: (speakerId) => void bridge?.database.dismissCandidate(meetingId, speakerId).catch(() => {}),
    }),
    [bridge, meetingId],
  );

  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [findOpen, setFindOpen] = useState(false);
  const { tracking, auto } = useLiveAutoScroll(scroller, meetingId, findOpen);
  useEffect(() => {
    const handle = transcriptScroll.current;
    handle.detachAutoScroll = auto.detach;
    return () => {
      if (handle.detachAutoScroll === auto.detach) delete handle.detachAutoScroll;
    };
  }, [transcriptScroll, auto]);

  const footer =
    !tracking && props.activeTab === 'transcript' ? (
      <div className="pointer-events-none sticky bottom-4 flex justify-center">
        <Button kind="soft" size="sm" className="pointer-events-auto shadow-md" onClick={auto.jumpToLatest}>
          <ArrowDown size={13} /> Jump to latest
        </Button>
      </div>
    ) : null;

  return (
    <PaneFrame
      kind="live"
      pane={props}
      lines={props.lines}
      searchable={props.committed}
      allLines={props.lines}
      edits={edits}
      annotate={annotate}
      onCorrected={edits.handleCorrected}
      saved={saved}
      findEnabled
      copyEnabled={props.activeTab !== 'summary'}
      canCapture
      badges={{}}
      summary={<PaneSentence>{noSummaryText('live', undefined)}</PaneSentence>}
      insights={false}
      liveText={liveText}
      proposals={proposals}
      scrollerRef={setScroller}
      footer={footer}
      onFindJump={auto.detach}
      onFindOpenChange={setFindOpen}
      onRowRender={props.onRowRender}
    />
  );
});
