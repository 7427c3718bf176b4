// A voice print's clip drawn as bars, with its play button; a click on the
// bars seeks there. Without a clip: a flat line and a disabled play button.
//   <VoiceRefWaveform speakerId={id} slot={0} duration={4.2} playback={prints} />
import { useEffect, useMemo, useRef, useState } from 'react';
import { AlertTriangle, Play, Square } from 'lucide-react';
import { Tooltip } from '../../components/shared';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import type { VoicePlayback } from '../meeting/speakers/review/usePlayback';
import { BAR_GAP, BAR_WIDTH, barCount, barHeights, barPixels, decodeClip, liveProgress } from './waveform';

export const AMBIGUOUS_TIP =
  "The recording this voice print came from contained more than one likely speaker. Listen back to confirm it's the right person. Auto-matching may need a tidier sample.";

/** The clip's samples: undefined while loading, null when there is none. */
function useClip(speakerId: string, slot: number): Float32Array | null | undefined {
  const bridge = useSpeakersBridge();
  const [clip, setClip] = useState<Float32Array | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setClip(undefined);
    bridge.database.getVoiceReferenceAudio(speakerId, slot).then(
      (b64) => live && setClip(decodeClip(b64)),
      (error: unknown) => {
        console.error('[VoiceRefWaveform] loading the clip failed:', error);
        if (live) setClip(null);
      },
    );
    return () => {
      live = false;
    };
  }, [bridge, speakerId, slot]);
  return clip;
}

const cssVar = (el: Element, name: string, fallback: string) => getComputedStyle(el).getPropertyValue(name).trim() || fallback;

function draw(canvas: HTMLCanvasElement, width: number, bars: number[] | null, played: number) {
  const ctx = canvas.getContext?.('2d');
  if (!ctx) return;
  const dpr = window.devicePixelRatio || 1;
  const height = canvas.clientHeight || 28;
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, width, height);
  const playedColour = cssVar(canvas, '--ink-2', '#555');
  const restColour = cssVar(canvas, '--ink-4', '#bbb');
  if (bars === null) {
    ctx.fillStyle = restColour;
    ctx.fillRect(0, height / 2 - 0.5, width, 1);
    return;
  }
  const playedBars = played * bars.length;
  bars.forEach((value, i) => {
    const h = barPixels(value, height);
    ctx.fillStyle = i < playedBars ? playedColour : restColour;
    ctx.beginPath();
    const x = i * (BAR_WIDTH + BAR_GAP);
    const y = (height - h) / 2;
    if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, BAR_WIDTH, h, BAR_WIDTH / 2);
    else ctx.rect(x, y, BAR_WIDTH, h);
    ctx.fill();
  });
}

export interface VoiceRefWaveformProps {
  speakerId: string;
  slot: number;
  duration: number;
  ambiguous?: boolean;
  playback: Pick<VoicePlayback, 'playingSlot' | 'progress' | 'play' | 'seek'>;
}

export function VoiceRefWaveform({ speakerId, slot, duration, ambiguous = false, playback }: VoiceRefWaveformProps) {
  const clip = useClip(speakerId, slot);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [width, setWidth] = useState(0);
  const playing = playback.playingSlot === slot;
  const progress = playing ? playback.progress : 0;

  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => entry && setWidth(entry.contentRect.width));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const bars = useMemo(() => (clip ? barHeights(clip, barCount(width)) : null), [clip, width]);
  useEffect(() => {
    const el = canvas.current;
    if (!el || width <= 0) return;
    if (!playing) return draw(el, width, bars, 0);
    // Between reports the bars move on by the clock.
    const reportedAt = performance.now();
    let frame = 0;
    const tick = () => {
      draw(el, width, bars, liveProgress(progress, (performance.now() - reportedAt) / 1000, duration));
      frame = requestAnimationFrame(tick);
    };
    tick();
    return () => cancelAnimationFrame(frame);
  }, [bars, width, playing, progress, duration]);

  const hasClip = clip != null;
  return (
    <div className="flex min-w-0 flex-1 items-center gap-2" data-clip={clip === undefined ? 'loading' : hasClip ? 'yes' : 'none'}>
      <Tooltip content={playing ? 'Stop' : 'Play audio snippet'}>
        <button
          type="button"
          aria-label={playing ? 'Stop' : 'Play audio snippet'}
          disabled={!hasClip}
          className="inline-flex size-7 shrink-0 items-center justify-center rounded-full text-ink-2 hover:bg-hover disabled:opacity-40"
          onClick={() => playback.play(slot)}
        >
          {playing ? <Square size={12} aria-hidden /> : <Play size={12} aria-hidden />}
        </button>
      </Tooltip>
      <canvas
        ref={canvas}
        aria-hidden
        className="h-7 min-w-0 flex-1 cursor-pointer"
        onClick={(e) => {
          if (!hasClip) return;
          const box = e.currentTarget.getBoundingClientRect();
          if (box.width > 0) playback.seek(slot, Math.max(0, Math.min(1, (e.clientX - box.left) / box.width)));
        }}
      />
      {ambiguous && (
        <Tooltip content={AMBIGUOUS_TIP} multiline>
          <span
            role="img"
            aria-label="This voice print may contain audio from more than one speaker. Listen back to confirm."
            className="flex shrink-0 items-center gap-1 text-xs text-warn"
          >
            <AlertTriangle size={12} aria-hidden />
            unclear
          </span>
        </Tooltip>
      )}
    </div>
  );
}
