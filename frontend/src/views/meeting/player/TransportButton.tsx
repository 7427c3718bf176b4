// The play button of the player bar, in each state of the meeting: greyed
// while recording, a spinner while the audio is prepared, struck through
// without audio, and a play/pause toggle whose icon morphs between its shapes.
//
//   <TransportButton state="playable" playing={isPlaying} onToggle={controls.toggle} />
import { useEffect, useRef } from 'react';
import { Spinner } from '../../../components/shared/Frame';
import { Tooltip } from '../../../components/shared/Tooltip';
import { useReducedMotion } from '../../../components/shared/hooks';
import { cn } from '../../../components/shared/cn';
import { easeOutCubic } from './timeline';
import type { TransportState } from './transport';

export const MORPH_MS = 180;

type Shape = [number, number][];
// Each shape is two four-point halves, so play and pause morph point by point.
const PLAY: [Shape, Shape] = [
  [[4, 2], [8.5, 4.8], [8.5, 11.2], [4, 14]],
  [[8.5, 4.8], [13, 8], [13, 8], [8.5, 11.2]],
];
const PAUSE: [Shape, Shape] = [
  [[3.5, 2], [6.5, 2], [6.5, 14], [3.5, 14]],
  [[9.5, 2], [12.5, 2], [12.5, 14], [9.5, 14]],
];

const pathOf = (shape: Shape) => `M${shape.map(([x, y]) => `${x.toFixed(2)} ${y.toFixed(2)}`).join('L')}Z`;
const mix = (a: Shape, b: Shape, t: number): Shape => a.map(([x, y], i) => [x + (b[i]![0] - x) * t, y + (b[i]![1] - y) * t]);

function MorphIcon({ playing }: { playing: boolean }) {
  const reduced = useReducedMotion();
  const left = useRef<SVGPathElement | null>(null);
  const right = useRef<SVGPathElement | null>(null);
  const progress = useRef(playing ? 1 : 0);
  const first = useRef(true);

  useEffect(() => {
    const draw = (p: number) => {
      progress.current = p;
      left.current?.setAttribute('d', pathOf(mix(PLAY[0], PAUSE[0], p)));
      right.current?.setAttribute('d', pathOf(mix(PLAY[1], PAUSE[1], p)));
    };
    const target = playing ? 1 : 0;
    if (first.current || reduced) {
      first.current = false;
      draw(target);
      return;
    }
    const from = progress.current;
    const started = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const t = Math.min(1, (now - started) / MORPH_MS);
      draw(from + (target - from) * easeOutCubic(t));
      if (t < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [playing, reduced]);

  return (
    <svg viewBox="0 0 16 16" width={14} height={14} aria-hidden fill="currentColor">
      <path ref={left} d={pathOf(playing ? PAUSE[0] : PLAY[0])} />
      <path ref={right} d={pathOf(playing ? PAUSE[1] : PLAY[1])} />
    </svg>
  );
}

function StruckPlay() {
  return (
    <svg viewBox="0 0 16 16" width={14} height={14} aria-hidden fill="currentColor">
      <path d={pathOf(PLAY[0])} />
      <path d={pathOf(PLAY[1])} />
      <path d="M2 14L14 2" stroke="currentColor" strokeWidth={1.5} strokeLinecap="round" />
    </svg>
  );
}

const base = 'inline-flex h-7 w-7 items-center justify-center rounded-full';

export interface TransportButtonProps {
  state: TransportState;
  playing: boolean;
  onToggle(): void;
}

export function TransportButton({ state, playing, onToggle }: TransportButtonProps) {
  if (state === 'playable') {
    const label = playing ? 'Pause' : 'Play';
    return (
      <Tooltip content={label}>
        <button type="button" aria-label={label} data-transport={state} className={cn(base, 'bg-ink text-bg hover:bg-ink-2')} onClick={onToggle}>
          <MorphIcon playing={playing} />
        </button>
      </Tooltip>
    );
  }
  if (state === 'processing') {
    return (
      <Tooltip content="Processing audio. Playback will be ready shortly.">
        <span role="img" aria-label="Audio processing" data-transport={state} className={cn(base, 'text-ink-3')}>
          <Spinner size={14} />
        </span>
      </Tooltip>
    );
  }
  const label =
    state === 'recording' ? 'Playback is available when the recording ends' : state === 'no-audio' ? 'No audio available' : 'Audio recording is off';
  return (
    <Tooltip content={label}>
      <span role="img" aria-label={label} aria-disabled data-transport={state} className={cn(base, 'text-ink-4')}>
        {state === 'recording' ? <MorphIcon playing={false} /> : <StruckPlay />}
      </span>
    </Tooltip>
  );
}
