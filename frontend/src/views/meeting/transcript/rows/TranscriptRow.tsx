// One line of the rows layout: speaker, text and time. Memoised on its own
// inputs, so a token on one live line or an edit of one line redraws only
// that row.
import { Check, X } from 'lucide-react';
import { Profiler, memo, useLayoutEffect, useReducer, useRef, type ProfilerOnRenderCallback } from 'react';
import { IconButton, cn } from '../../../../components/shared';
import { useIsActiveSegment } from '../../../../stores/playbackStore';
import { NoteMarker } from '../../notes/NoteMarker';
import type { NumberedNote, PaneNotes } from '../../notes/useNotes';
import { useProposedSpeaker } from '../../speakers/suggestions/SuggestedSection';
import type { Id, TranscriptLine } from '../../types';
import type { FocusTarget, LinePlayer, LiveTextSource, ProposalAnswers, TranscriptEdits } from '../layout';
import { LineText } from './LineText';
import { SpeakerCell } from './SpeakerCell';
import { SplitHandle } from './SplitHandle';
import { TimeCell } from './TimeCell';
import { isLiveLine, speakerLook } from './speakerState';

// Made once and shared by every row (see SpeakerCell).
const CONFIRM_ICON = <Check size={13} />;
const DISMISS_ICON = <X size={13} />;

export interface TranscriptRowProps {
  line: TranscriptLine;
  meetingId: Id;
  numbered: NumberedNote[] | undefined;
  notes: PaneNotes;
  meetingStart: number | null;
  fromFile: boolean;
  userSpeakerId: Id | null;
  hasAudio: boolean;
  isPlaying: boolean;
  edits?: TranscriptEdits;
  focus: FocusTarget | null;
  liveText?: LiveTextSource;
  player?: LinePlayer;
  proposals?: ProposalAnswers;
  relative: boolean;
  highlighted: boolean;
  /** Split handle above this line: absent for the first visible line and outside finished meetings. */
  split: { pending: boolean; request(line: TranscriptLine): void } | null;
  openPalette(line: TranscriptLine, anchor: HTMLElement | null): void;
  openMenu(line: TranscriptLine, at: { x: number; y: number }): void;
  onToggleRelative(id: Id): void;
  onRender?: ProfilerOnRenderCallback;
}

// The row's live text, redrawn when the source tells of a change to it. The
// source is told after the render that swapped in a new map, in the pane's
// layout effect; by then this row's own layout effect has noted what it drew,
// so a row already drawn with its new text in that render is not drawn again
// (a store hook would compare against the value it drew before, which it
// updates only in a later, passive effect, and draw the row a second time).
function useLiveText(source: LiveTextSource | undefined, id: Id) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const live = source?.get(id);
  const drawn = useRef(live);
  useLayoutEffect(() => {
    drawn.current = live;
  });
  useLayoutEffect(() => {
    if (!source) return;
    const check = () => {
      if (source.get(id) !== drawn.current) redraw();
    };
    const stop = source.subscribe(check);
    // A change between this render and the subscription.
    check();
    return stop;
  }, [source, id]);
  return live;
}

function RowBody(p: TranscriptRowProps) {
  const { line } = p;
  const element = useRef<HTMLDivElement>(null);
  const active = useIsActiveSegment(line.id);
  const live = useLiveText(p.liveText, line.id);
  const proposedRaw = useProposedSpeaker(p.meetingId, line.id);
  const isLive = isLiveLine(line);
  const proposed = p.proposals && !isLive && !line.speakerId ? proposedRaw : null;
  const text = live?.text ?? line.text;
  if (isLive && text.trim() === '') return null;

  const look = speakerLook(line, proposed);
  const playingHere = active && p.isPlaying;
  const showLive = isLive || (live !== undefined && live.text !== line.text);
  return (
    <div
      ref={element}
      data-segment-id={line.id}
      className={cn(
        'group/row relative grid items-start gap-x-3 rounded-md px-2',
        line.important ? 'bg-accent-soft py-2' : 'py-1',
        active && 'bg-sunken',
        p.highlighted && 'segment-highlight',
      )}
      style={{ gridTemplateColumns: '8.5rem minmax(0,1fr) 3.5rem' }}
    >
      {p.split && <SplitHandle pending={p.split.pending} onRequest={() => p.split?.request(line)} />}
      <SpeakerCell
        line={line}
        look={look}
        fromFile={p.fromFile}
        isUser={!!line.speakerId && line.speakerId === p.userSpeakerId}
        actionable
        onOpen={p.openPalette}
      />
      <div
        className={cn('min-w-0 py-1 text-[1.125rem] leading-[1.6875rem] text-ink', line.redacted && 'text-ink-4 line-through')}
        onContextMenu={(e) => {
          e.preventDefault();
          p.openMenu(line, { x: e.clientX, y: e.clientY });
        }}
      >
        {showLive || !p.edits ? (
          <span data-line-text="">
            {text}
            {line.state === 'partial' && <span aria-hidden className="ml-0.5 inline-block h-4 w-px animate-pulse bg-ink-3 align-middle" />}
          </span>
        ) : (
          <LineText line={line} edits={p.edits} focus={p.focus} className="outline-none" />
        )}
        {p.numbered && p.numbered.length > 0 && <NoteMarker numbered={p.numbered} notes={p.notes} lineElement={element.current} />}
      </div>
      {proposed ? (
        <div className="flex h-7 items-center justify-end gap-0.5">
          <IconButton
            icon={CONFIRM_ICON}
            label={`Confirm ${proposed.label ?? 'speaker'} for this utterance`}
            tooltip={`Yes, ${proposed.label ?? 'this speaker'}`}
            size="xs"
            onClick={() => p.proposals?.accept(proposed.speakerId)}
          />
          <IconButton
            icon={DISMISS_ICON}
            label={`Dismiss ${proposed.label ?? 'speaker'} suggestion`}
            tooltip="Not them"
            size="xs"
            onClick={() => p.proposals?.dismiss(proposed.speakerId)}
          />
        </div>
      ) : (
        <TimeCell
          line={line}
          meetingStart={p.meetingStart}
          relative={p.relative}
          live={isLive}
          hasAudio={p.hasAudio}
          playing={playingHere}
          player={p.player}
          onToggleRelative={p.onToggleRelative}
          openMenu={p.openMenu}
        />
      )}
    </div>
  );
}

function Row(p: TranscriptRowProps) {
  if (!p.onRender) return <RowBody {...p} />;
  return (
    <Profiler id={p.line.id} onRender={p.onRender}>
      <RowBody {...p} />
    </Profiler>
  );
}

// The notes' handlers matter only to a row that shows notes.
function sameRow(a: TranscriptRowProps, b: TranscriptRowProps): boolean {
  for (const key of Object.keys(b) as (keyof TranscriptRowProps)[]) {
    if (key === 'notes' && !b.numbered?.length && !a.numbered?.length) continue;
    if (a[key] !== b[key]) return false;
  }
  return Object.keys(a).length === Object.keys(b).length;
}

export const TranscriptRow = memo(Row, sameRow);
