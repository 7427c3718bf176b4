// The meeting timeline: the density bars, the rail, the marks band with
// important runs and notes, the chapter ticks, the playhead and the hover
// pointer. It is a slider: presses, keys and the context menu name a time and
// the bar decides what that time does.
import { useState, type KeyboardEvent, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import type { DecoratedChapter } from './chapterRules';
import { DensityBars } from './DensityBars';
import { BASELINE, BUCKETS, importantRuns, MARKS_HEIGHT, MARKS_TOP, STRIP_HEIGHT, type Bucket } from './density';
import { keyTarget, lineWidth, playheadMark, sliderValues, type Timing } from './timeline';
import type { PlayerBarKind } from './types';

export interface NoteMarker {
  id: string;
  time: number;
  text: string;
}

export interface ChapterTicks {
  chapters: readonly DecoratedChapter[];
  active: number | null;
  highlight: number | null;
  /** Ticks can be grabbed and dragged. */
  editable: boolean;
  /** 0..1; 0 hides the band (a regeneration runs). */
  opacity: number;
  onGrab(event: ReactMouseEvent, index: number): void;
}

export interface TimelineStripProps {
  kind: PlayerBarKind;
  meetingId: string;
  stripRef: RefObject<HTMLDivElement | null>;
  timing: Timing;
  buckets: readonly Bucket[];
  drawn: number;
  notes: readonly NoteMarker[];
  ticks: ChapterTicks;
  playing: boolean;
  jumpBars: boolean;
  onSeek(seconds: number): void;
  onMenu(seconds: number, at: { x: number; y: number }): void;
  onHover(seconds: number | null): void;
}

const pct = (fraction: number) => `${Math.min(100, Math.max(0, fraction * 100))}%`;
const TICK_TOP = BASELINE + 1;
const TICK_HEIGHT = 7;
const GRAB_PX = 9;
const NOTE_PX = 8;

export function TimelineStrip(props: TimelineStripProps) {
  const { kind, timing, buckets, drawn, notes, ticks, playing } = props;
  const strip = props.stripRef;
  const [pointer, setPointer] = useState<number | null>(null);
  const { axis, edge, head } = timing;
  const dpr = typeof window !== 'undefined' ? window.devicePixelRatio || 1 : 1;
  const line = `${lineWidth(dpr) / dpr}px`;
  const slider = sliderValues(kind, timing);
  const mark = playheadMark(kind, timing, playing);
  const frac = (t: number) => (axis > 0 ? t / axis : 0);

  const timeAt = (clientX: number): number | null => {
    const box = strip.current?.getBoundingClientRect();
    if (!box || !(box.width > 0) || !(axis > 0)) return null;
    return Math.min(axis, Math.max(0, ((clientX - box.left) / box.width) * axis));
  };

  const onMove = (e: ReactMouseEvent) => {
    if (kind !== 'ended') return;
    const t = timeAt(e.clientX);
    setPointer(t);
    props.onHover(t);
  };
  const onLeave = () => {
    setPointer(null);
    props.onHover(null);
  };
  const onDown = (e: ReactMouseEvent) => {
    if (e.button !== 0 || e.ctrlKey) return;
    const t = timeAt(e.clientX);
    if (t !== null) {
      setPointer(null);
      props.onSeek(t);
    }
  };
  const onContext = (e: ReactMouseEvent) => {
    e.preventDefault();
    if (kind !== 'ended') return;
    const t = timeAt(e.clientX);
    if (t !== null) props.onMenu(t, { x: e.clientX, y: e.clientY });
  };
  const onKey = (e: KeyboardEvent) => {
    const target = keyTarget(e, kind === 'live' ? edge : head, axis);
    if (target === null) return;
    e.preventDefault();
    setPointer(null);
    props.onSeek(target);
  };

  const edgeUnits = frac(edge) * BUCKETS;
  const fadeId = `rail-fade-${props.meetingId}`;
  const emphasised = (index: number) => {
    if (index === ticks.active) return true;
    if (ticks.highlight === null) return false;
    return index === ticks.highlight || index === ticks.highlight + 1;
  };

  return (
    <div
      ref={strip}
      role="slider"
      tabIndex={0}
      aria-label={slider.label}
      aria-valuemin={0}
      aria-valuemax={slider.max}
      aria-valuenow={slider.now}
      data-testid="timeline-strip"
      className="relative w-full cursor-pointer outline-none focus-visible:ring-2 focus-visible:ring-accent/40"
      style={{ height: STRIP_HEIGHT }}
      onMouseMove={onMove}
      onMouseLeave={onLeave}
      onMouseDown={onDown}
      onContextMenu={onContext}
      onKeyDown={onKey}
    >
      <svg className="absolute inset-0 h-full w-full" viewBox={`0 0 ${BUCKETS} ${STRIP_HEIGHT}`} preserveAspectRatio="none" aria-hidden>
        <defs>
          <linearGradient id={fadeId}>
            <stop offset="0" stopColor="var(--line-strong)" stopOpacity={1} />
            <stop offset="1" stopColor="var(--line-strong)" stopOpacity={0} />
          </linearGradient>
        </defs>
        <DensityBars buckets={buckets} drawn={drawn} split={frac(head) * BUCKETS} jump={props.jumpBars} meetingId={props.meetingId} />
        <rect x={0} y={BASELINE} width={Math.max(0, edgeUnits)} height={1} fill="var(--line-strong)" />
        {edgeUnits < BUCKETS && <rect x={edgeUnits} y={BASELINE} width={BUCKETS - edgeUnits} height={1} fill={`url(#${fadeId})`} />}
        {kind === 'ended' && <rect x={0} y={BASELINE} width={Math.max(0, frac(head) * BUCKETS)} height={1} fill="var(--ink-2)" />}
        {importantRuns(buckets, drawn).map(([from, to]) => (
          <rect key={from} x={from} y={MARKS_TOP} width={to - from} height={MARKS_HEIGHT} fill="var(--accent)" data-testid="important-run" />
        ))}
      </svg>
      {notes.map((n) => (
        <span
          key={n.id}
          title={n.text}
          data-testid="note-mark"
          className="pointer-events-none absolute rounded-full"
          style={{
            top: MARKS_TOP,
            height: MARKS_HEIGHT,
            width: NOTE_PX,
            // Kept inside the band at both ends.
            left: `clamp(0px, calc(${pct(frac(n.time))} - ${NOTE_PX / 2}px), calc(100% - ${NOTE_PX}px))`,
            background: 'var(--info)',
            boxShadow: '0 0 0 1px var(--bg)',
          }}
        />
      ))}
      <div className="absolute inset-x-0" style={{ top: TICK_TOP, height: TICK_HEIGHT, opacity: ticks.opacity, visibility: ticks.opacity > 0 ? 'visible' : 'hidden' }}>
        {ticks.chapters
          .filter((c) => c.atSeconds <= edge)
          .map((c) => (
            <span key={c.index}>
              {c.atSeconds > 0 && (
                <span
                  data-testid="chapter-tick"
                  className="pointer-events-none absolute top-0 h-full"
                  style={{ left: pct(frac(c.atSeconds)), width: line, transform: 'translateX(-50%)', background: emphasised(c.index) ? 'var(--ink)' : 'var(--ink-3)' }}
                />
              )}
              {ticks.editable && (
                <span
                  data-testid="chapter-grab"
                  aria-hidden
                  className="absolute top-0 h-full cursor-grab"
                  style={{ left: c.atSeconds > 0 ? `calc(${pct(frac(c.atSeconds))} - ${GRAB_PX / 2}px)` : 0, width: GRAB_PX }}
                  onMouseDown={(e) => ticks.onGrab(e, c.index)}
                />
              )}
            </span>
          ))}
      </div>
      <span
        data-testid="playhead"
        className="pointer-events-none absolute top-0 bottom-[11px] bg-ink"
        style={{ left: pct(mark.fraction), width: line, transform: 'translateX(-50%)', transition: mark.travelMs ? `left ${mark.travelMs}ms linear` : 'none' }}
      />
      {kind === 'ended' && pointer !== null && (
        <span
          data-testid="hover-pointer"
          className="pointer-events-none absolute top-0 bottom-[11px] bg-ink-3"
          style={{ left: pct(frac(pointer)), width: line, transform: 'translateX(-50%)' }}
        />
      )}
    </div>
  );
}
