// A speaker's face with the ring that says what the system is doing about
// them: speaking, a pending question, a plain outline; or, in the transcript,
// how far the line's attribution has got.
//   <SpeakerAvatar speaker={s} ring="speaking" />   <SpeakerAvatar speaker={s} state="tentative" />
import { useEffect, useState, type ReactNode } from 'react';
import { Avatar, cn, useReducedMotion, type AvatarSpeaker } from '../../../components/shared';
import { speakerColorVar } from '../../../format/speaker';

export type AvatarRing = 'none' | 'neutral' | 'pending' | 'speaking';
/** The transcript's attribution states of a line's avatar. */
export type AvatarState = 'listening' | 'tentative' | 'maybe' | 'matched' | 'unassigned';

export interface SpeakerAvatarProps {
  /** The speaker; null draws a neutral face (with `children` inside, e.g. a source icon). */
  speaker: AvatarSpeaker | null;
  size?: number;
  ring?: AvatarRing;
  state?: AvatarState;
  className?: string;
  children?: ReactNode;
}

// How much of the ring each state fills, and whether it turns.
const STATE_RING: Record<Exclude<AvatarState, 'matched'>, { fill: number; spin: boolean; ownColour: boolean }> = {
  listening: { fill: 0.04, spin: true, ownColour: false },
  tentative: { fill: 0.27, spin: true, ownColour: true },
  maybe: { fill: 0.5, spin: false, ownColour: true },
  unassigned: { fill: 0.5, spin: false, ownColour: false },
};

export function SpeakerAvatar({ speaker, size = 24, ring = 'none', state, className, children }: SpeakerAvatarProps) {
  const colour = speaker ? speakerColorVar(speaker.color, speaker.id) : 'var(--line-strong)';
  const face = speaker && !children ? (
    <Avatar speaker={speaker} size={size} />
  ) : (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-sunken text-ink-3"
      style={{ width: size, height: size, fontSize: size * 0.42 }}
    >
      {children ?? '?'}
    </span>
  );
  return (
    <span
      className={cn('relative inline-flex shrink-0', className)}
      data-ring={ring}
      data-state={state}
      style={{ width: size, height: size }}
    >
      {face}
      {ring !== 'none' && (
        <span
          aria-hidden
          className={cn('pointer-events-none absolute -inset-[3px] rounded-full', ring === 'speaking' && 'motion-safe:animate-pulse')}
          style={{
            border:
              ring === 'speaking'
                ? `2px solid ${colour}`
                : ring === 'pending'
                  ? '1.5px dashed var(--warn)'
                  : '1px solid var(--line)',
          }}
        />
      )}
      {state === 'matched' && <MatchedRing colour={colour} />}
      {state && state !== 'matched' && <StateRing size={size} colour={STATE_RING[state].ownColour ? colour : 'var(--ink-4)'} {...STATE_RING[state]} />}
    </span>
  );
}

/** A full ring that shrinks to 40 % and fades, leaving the plain face; it jumps to its end for reduced motion. */
function MatchedRing({ colour }: { colour: string }) {
  const reduced = useReducedMotion();
  const [done, setDone] = useState(reduced);
  useEffect(() => {
    if (reduced) return setDone(true);
    const frame = requestAnimationFrame(() => setDone(true));
    return () => cancelAnimationFrame(frame);
  }, [reduced]);
  return (
    <span
      aria-hidden
      className="pointer-events-none absolute -inset-[3px] rounded-full"
      style={{
        border: `1.5px solid ${colour}`,
        opacity: done ? 0 : 1,
        transform: done ? 'scale(0.4)' : 'scale(1)',
        transition: reduced ? 'none' : 'transform 600ms ease-out, opacity 600ms ease-out',
      }}
    />
  );
}

function StateRing({ size, colour, fill, spin }: { size: number; colour: string; fill: number; spin: boolean }) {
  const r = size / 2 + 2;
  const c = 2 * Math.PI * r;
  return (
    <svg
      aria-hidden
      className={cn('pointer-events-none absolute', spin && 'motion-safe:animate-spin')}
      width={size + 6}
      height={size + 6}
      style={{ left: -3, top: -3 }}
      viewBox={`0 0 ${size + 6} ${size + 6}`}
    >
      <circle
        cx={size / 2 + 3}
        cy={size / 2 + 3}
        r={r}
        fill="none"
        stroke={colour}
        strokeWidth={1.5}
        strokeDasharray={`${c * fill} ${c}`}
        transform={`rotate(-90 ${size / 2 + 3} ${size / 2 + 3})`}
      />
    </svg>
  );
}
