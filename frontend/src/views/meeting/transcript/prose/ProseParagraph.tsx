// One paragraph of the prose layout: its runs washed in their speakers'
// colours, a gutter of times and faces measured from where the words fell,
// and its notes as numbered footnotes underneath.
import { Fragment, memo, useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Avatar } from '../../../../components/shared/Avatar';
import { cn } from '../../../../components/shared/cn';
import { Tooltip } from '../../../../components/shared/Tooltip';
import { speakerColorVar } from '../../../../format/speaker';
import { NoteEditor } from '../../notes/NoteEditor';
import type { PaneNotes } from '../../notes/useNotes';
import type { SpeakerPaletteApi } from '../../speakers/palette/useSpeakerPalette';
import { useProposedSpeaker } from '../../speakers/suggestions/SuggestedSection';
import type { Id, TranscriptLine } from '../../types';
import { gutterTime } from '../timeFormat';
import { usePlaybackStore } from '../../../../stores/playbackStore';
import { EditableRun } from './EditableRun';
import { importantSpans, nearestWord, playingLine, SAME_LINE_PX, visualLines, voiceOf, type VisualLine, type WordBox } from './gutter';
import type { Footnote } from './paragraphs';
import { drawnWords, type Run } from './runs';

/** At most one measuring pass this often per paragraph. */
export const MEASURE_EVERY_MS = 80;
const MAX_FACES = 3;
const NO_SPEAKER_COLOR = 8;

export interface ParagraphProps {
  meetingId: Id;
  /** The live pane: committed lines without a speaker may show a proposed one. */
  isLive: boolean;
  runs: Run[];
  notes: Footnote[];
  meetingStart: number | null;
  /** The order in which each line first occurs in the transcript. */
  runIndexOf(segmentId: Id): number;
  lineOf(segmentId: Id): TranscriptLine | undefined;
  palette: SpeakerPaletteApi;
  paneNotes: PaneNotes;
  /** The playing line when it is in this paragraph (only that paragraph follows the play position). */
  playingId: Id | null;
  editingRunKey: string | null;
  onEditDone(run: Run, text: string | null): void;
  /** Names the line to the context menu, which then reads the run and the selection from the event. */
  openContextMenu(line: TranscriptLine, at: { x: number; y: number }): void;
}

interface Hover {
  runKey: string;
  top: number;
  time: number;
}


function useThrottledMeasure(ref: React.RefObject<HTMLElement | null>, measure: () => void, deps: unknown[]) {
  const last = useRef(-Infinity);
  const pending = useRef<{ cancel(): void } | null>(null);
  const latest = useRef(measure);
  latest.current = measure;
  const schedule = useCallback(() => {
    if (pending.current) return;
    const run = () => {
      pending.current = null;
      last.current = performance.now();
      latest.current();
    };
    const wait = last.current + MEASURE_EVERY_MS - performance.now();
    if (wait <= 0) {
      const frame = requestAnimationFrame(run);
      pending.current = { cancel: () => cancelAnimationFrame(frame) };
    } else {
      const timer = setTimeout(run, wait);
      pending.current = { cancel: () => clearTimeout(timer) };
    }
  }, []);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(schedule, deps);
  useLayoutEffect(() => {
    const el = ref.current;
    void document.fonts?.ready.then(schedule);
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(schedule);
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, schedule]);
  useLayoutEffect(
    () => () => {
      pending.current?.cancel();
      pending.current = null;
    },
    [],
  );
}

function measureWords(root: HTMLElement): WordBox[] {
  const origin = root.getBoundingClientRect();
  const boxes: WordBox[] = [];
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[data-word]'))) {
    let widest: DOMRect | null = null;
    for (const r of Array.from(el.getClientRects())) if (!widest || r.width > widest.width) widest = r;
    if (!widest) continue;
    boxes.push({
      top: widest.top - origin.top,
      height: widest.height,
      left: widest.left - origin.left,
      width: widest.width,
      time: Number(el.dataset.time),
      voice: el.dataset.voice ?? '',
      runKey: el.dataset.runKey ?? '',
      important: el.dataset.important === 'true',
    });
  }
  return boxes;
}

export const ProseParagraph = memo(function ProseParagraph(p: ParagraphProps) {
  const text = useRef<HTMLDivElement | null>(null);
  const [boxes, setBoxes] = useState<WordBox[]>([]);
  const [hover, setHover] = useState<Hover | null>(null);
  const [hotFace, setHotFace] = useState<string | null>(null);
  const measure = useCallback(() => {
    if (text.current) setBoxes(measureWords(text.current));
  }, []);
  useThrottledMeasure(text, measure, [p.runs, p.editingRunKey]);

  const lines = visualLines(boxes);
  const runByKey = new Map(p.runs.map((r) => [r.runKey, r] as const));
  const notesOf = new Map<string, Footnote[]>();
  for (const n of p.notes) notesOf.set(n.runKey, [...(notesOf.get(n.runKey) ?? []), n]);
  const hot = hotFace ?? hover?.runKey ?? null;
  const position = usePlaybackStore((s) => (p.playingId === null ? null : s.meetingTime));
  const playingAt = position === null ? -1 : playingLine(lines, position);

  const onMove = (e: React.MouseEvent) => {
    if (!text.current || boxes.length === 0) return;
    const origin = text.current.getBoundingClientRect();
    const word = nearestWord(boxes, e.clientX - origin.left, e.clientY - origin.top);
    if (word && (word.runKey !== hover?.runKey || word.top !== hover.top || word.time !== hover.time)) {
      setHover({ runKey: word.runKey, top: word.top, time: word.time });
    }
  };

  return (
    <div className="relative mx-auto w-full max-w-[672px] pb-[var(--flow-para-gap,0.5rem)]">
      <Gutter
        meetingId={p.meetingId}
        isLive={p.isLive}
        lines={lines}
        hover={hover}
        playingAt={playingAt}
        meetingStart={p.meetingStart}
        runByKey={runByKey}
        lineOf={p.lineOf}
        palette={p.palette}
        onHotFace={setHotFace}
      />
      <div ref={text} className="flow-prose text-[17px] text-ink" onMouseMove={onMove} onMouseLeave={() => setHover(null)}>
        {p.runs.map((run, i) => (
          <Fragment key={run.runKey}>
            {i > 0 && ' '}
            {p.editingRunKey === run.runKey ? (
              <EditableRun run={run} onDone={(t) => p.onEditDone(run, t)} />
            ) : (
              <RunSpan
                run={run}
                hot={hot === run.runKey}
                index={p.runIndexOf(run.segmentId)}
                onContextMenu={(e) => {
                  const line = p.lineOf(run.segmentId);
                  if (line) p.openContextMenu(line, { x: e.clientX, y: e.clientY });
                }}
              />
            )}
            {(notesOf.get(run.runKey) ?? []).map((n) => (
              <sup key={n.note.id} className="flow-note-ref">
                {n.number}
              </sup>
            ))}
          </Fragment>
        ))}
      </div>
      {p.notes.length > 0 && (
        <ol className="flow-footnotes mt-2 border-t border-line pt-2 text-sm text-ink-2">
          {p.notes.map((n) => (
            <li key={n.note.id} className="group/note flex items-start gap-2">
              <span className="w-5 shrink-0 text-right text-xs text-ink-3 tabular-nums">{n.number}</span>
              <div className="min-w-0 flex-1">
                <NoteEditor note={n.note} notes={p.paneNotes} />
              </div>
              <button
                type="button"
                className="shrink-0 text-xs text-ink-3 opacity-0 hover:text-rec group-hover/note:opacity-100 focus-visible:opacity-100"
                onClick={() => p.paneNotes.handleNoteDelete(n.note.id)}
              >
                Delete note
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
});

interface RunSpanProps {
  run: Run;
  hot: boolean;
  index: number;
  onContextMenu(e: React.MouseEvent): void;
}

function RunSpan({ run, hot, index, onContextMenu }: RunSpanProps) {
  const words = drawnWords(run);
  if (words.length === 0) return null;
  const color = run.speakerId ? speakerColorVar(run.speakerColor, run.speakerId) : `var(--color-speaker-${NO_SPEAKER_COLOR})`;
  const wash = hot ? 'var(--flow-wash-hot)' : 'var(--flow-wash)';
  const voice = voiceOf(run.speakerId, run.runKey);
  const parts: ReactNode[] = [];
  words.forEach((w, i) => {
    // The text between words stays as written, so a selection's offsets match the line's text.
    if (i > 0) parts.push(run.live ? ' ' : run.text.slice(words[i - 1]!.end, w.start));
    parts.push(
      <span
        key={w.start}
        data-word=""
        data-time={w.time}
        data-run-index={index}
        data-run-key={run.runKey}
        data-voice={voice}
        data-speaker={run.speakerId ?? undefined}
        data-important={run.important ? 'true' : undefined}
        className={run.live ? 'flow-word-in' : undefined}
      >
        {w.text}
      </span>,
    );
  });
  return (
    <span
      id={`segment-${run.runKey}`}
      data-segment-id={run.segmentId}
      data-run-key={run.runKey}
      data-live={run.live ? '' : undefined}
      className="flow-run"
      onContextMenu={onContextMenu}
      style={{ background: `color-mix(in srgb, ${color} ${wash}, transparent)` }}
    >
      <span data-utterance-text="" data-utterance-offset={run.textOffset + (words[0]?.start ?? 0)}>
        {parts}
      </span>
    </span>
  );
}

interface GutterProps {
  meetingId: Id;
  isLive: boolean;
  lines: VisualLine[];
  hover: Hover | null;
  playingAt: number;
  meetingStart: number | null;
  runByKey: Map<string, Run>;
  lineOf(segmentId: Id): TranscriptLine | undefined;
  palette: SpeakerPaletteApi;
  onHotFace(runKey: string | null): void;
}

function Gutter({ meetingId, isLive, lines, hover, playingAt, meetingStart, runByKey, lineOf, palette, onHotFace }: GutterProps) {
  return (
    <div aria-hidden={lines.length === 0 || undefined}>
      {importantSpans(lines).map(([top, bottom]) => (
        <span key={top} className="absolute w-0.5 rounded bg-accent" style={{ left: -124, top, height: bottom - top }} />
      ))}
      {lines.map((line, i) => {
        const hovered = hover && Math.abs(hover.top - line.top) < SAME_LINE_PX ? hover.time : null;
        const faces = line.faces.slice(0, MAX_FACES);
        const rest = line.faces.length - faces.length;
        return (
          <Fragment key={`${line.top}-${i}`}>
            <span
              className={cn('absolute w-14 text-right text-[11px] leading-none tabular-nums', i === playingAt ? 'text-accent' : 'text-ink-4')}
              style={{ left: -64, top: line.top + line.height / 2 - 5 }}
            >
              {gutterTime(hovered ?? line.time, meetingStart)}
            </span>
            {line.turnChanges && (
              <span className="absolute flex items-center" style={{ right: 'calc(100% + 72px)', top: line.top + line.height / 2 - 12 }}>
                {faces.map((f, k) => {
                  const run = runByKey.get(f.runKey);
                  return run ? (
                    <FaceButton
                      key={f.voice}
                      run={run}
                      first={k === 0}
                      line={lineOf(run.segmentId)}
                      palette={palette}
                      onHot={onHotFace}
                      proposedFor={isLive && !run.live && !run.speakerId ? meetingId : null}
                    />
                  ) : null;
                })}
                {rest > 0 && <span className="ml-1 text-xs text-ink-3">+{rest}</span>}
              </span>
            )}
          </Fragment>
        );
      })}
    </div>
  );
}

interface FaceProps {
  run: Run;
  first: boolean;
  line: TranscriptLine | undefined;
  palette: SpeakerPaletteApi;
  onHot(runKey: string | null): void;
  /** The meeting whose candidate store may propose a speaker for this run's line. */
  proposedFor: Id | null;
}

function FaceButton(p: FaceProps) {
  const { run } = p;
  const proposed = useProposedSpeaker(p.proposedFor ?? '', run.segmentId);
  const maybe = p.proposedFor !== null ? proposed : null;
  const label = run.speakerId
    ? run.speakerLabel?.trim() || 'Unnamed voice'
    : maybe
      ? `${maybe.label?.trim() || 'Unnamed voice'}, not yet confirmed`
      : 'Unassigned';
  const avatar = run.speakerId ? (
    <Avatar speaker={{ id: run.speakerId, label: run.speakerLabel, color: run.speakerColor }} size={24} ring />
  ) : maybe ? (
    <Avatar speaker={{ id: maybe.speakerId, label: maybe.label }} size={24} className="opacity-60 outline-dashed outline-1 outline-warn" />
  ) : (
    <span className="inline-block size-6 rounded-full bg-sunken ring-2 ring-bg" />
  );
  const style = { marginLeft: p.first ? 0 : '-0.25rem' };
  const hot = { onMouseEnter: () => p.onHot(run.runKey), onMouseLeave: () => p.onHot(null) };
  const line = p.line;
  return (
    <Tooltip content={label}>
      {line && !run.live ? (
        <button
          type="button"
          aria-label={run.speakerId || maybe ? `Reassign ${label}` : 'Assign a speaker'}
          className="rounded-full"
          style={style}
          onClick={(e) => p.palette.open(line, e.currentTarget)}
          {...hot}
        >
          {avatar}
        </button>
      ) : (
        <span style={style} {...hot}>
          {avatar}
        </span>
      )}
    </Tooltip>
  );
}
