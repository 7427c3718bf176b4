// The capture controls of a live meeting: the level meter and the two mute
// buttons, whose icons warm towards their channel's colour as sound arrives.
import { useEffect, useRef } from 'react';
import { Mic, MicOff, Volume2, VolumeX } from 'lucide-react';
import { LevelMeter } from '../../../components/health/LevelMeter';
import { readRing, useAudioLevels, type MuteSource, type RingView } from '../../../components/health/levels';
import { cn } from '../../../components/shared/cn';
import { Tooltip } from '../../../components/shared/Tooltip';

const PEAK_SAMPLES = 5;
const FULL_SCALE_RMS = 0.3;
const EASE = 1 / 5;
const MAX_MIX_PERCENT = 32;

/** The level a button aims for: the recent peak of its channel, scaled to 0..1; 0 while muted. */
export function levelTarget(ring: RingView, source: MuteSource): number {
  const muted = source === 'microphone' ? ring.micMuted : ring.systemMuted;
  if (muted || ring.written === 0) return 0;
  let peak = 0;
  for (let age = 0; age < Math.min(PEAK_SAMPLES, ring.written); age++) {
    const sample = ring.at(age);
    peak = Math.max(peak, source === 'microphone' ? sample.mic : sample.system);
  }
  return Math.min(1, peak / FULL_SCALE_RMS);
}

export const easeLevel = (shown: number, target: number) => shown + (target - shown) * EASE;

export function iconColour(level: number, channelToken: string): string {
  return `color-mix(in oklch, var(${channelToken}) ${(level * MAX_MIX_PERCENT).toFixed(1)}%, var(--color-ink-2))`;
}

function MuteButton({ source }: { source: MuteSource }) {
  const muted = useAudioLevels((s) => (source === 'microphone' ? s.muteState.micMuted : s.muteState.systemMuted));
  const icon = useRef<HTMLSpanElement | null>(null);
  const token = source === 'microphone' ? '--color-mic' : '--color-system';

  useEffect(() => {
    let shown = 0;
    let frame = 0;
    const draw = () => {
      shown = easeLevel(shown, levelTarget(readRing(), source));
      if (icon.current) icon.current.style.color = iconColour(shown, token);
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [source, token]);

  const label =
    source === 'microphone'
      ? muted ? 'Unmute microphone' : 'Mute microphone'
      : muted ? 'Unmute system audio' : 'Mute system audio';
  const Icon = source === 'microphone' ? (muted ? MicOff : Mic) : muted ? VolumeX : Volume2;
  return (
    <Tooltip content={label}>
      <button
        type="button"
        aria-label={label}
        aria-pressed={muted}
        className={cn('inline-flex size-7 items-center justify-center rounded-md hover:bg-hover', muted && 'bg-active')}
        onClick={() => useAudioLevels.getState().setMuted(source, !muted)}
      >
        <span ref={icon} className="inline-flex">
          <Icon size={15} aria-hidden />
        </span>
      </button>
    </Tooltip>
  );
}

export function CaptureControls() {
  return (
    <div className="flex items-center gap-1" data-testid="capture-controls">
      <span style={{ opacity: 0.72 }}>
        <LevelMeter />
      </span>
      <MuteButton source="microphone" />
      <MuteButton source="system" />
    </div>
  );
}
