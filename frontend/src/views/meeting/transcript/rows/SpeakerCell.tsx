// The speaker column of a row: an avatar whose ring tells how sure the
// attribution is, and the label; a button that opens the speaker palette.
import { Mic, Monitor, UserPlus } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useReducedMotion } from '../../../../components/shared';
import { Tooltip, cn } from '../../../../components/shared';
import { initials, speakerColorVar } from '../../../../format/speaker';
import type { TranscriptLine } from '../../types';
import { RING_FILL, isLiveLine, sourceLabel, type SpeakerLook } from './speakerState';

const RING = 28;

// A matched ring fills, then shrinks to 40 % and fades, leaving the initials.
const SETTLE: Keyframe[] = [
  { transform: 'scale(1)', opacity: 1, offset: 0.4 },
  { transform: 'scale(0.4)', opacity: 0 },
];

function Ring({ look }: { look: SpeakerLook }) {
  const svg = useRef<SVGSVGElement>(null);
  const reduced = useReducedMotion();
  const matched = look.state === 'matched';
  // Rows mount again as they scroll into view: only a line that becomes
  // matched while shown plays the settling; one that already was starts settled.
  const seen = useRef(false);
  useEffect(() => {
    const el = svg.current;
    const first = !seen.current;
    seen.current = true;
    if (!el) return;
    if (!matched) {
      el.style.opacity = '';
      return;
    }
    if (first || reduced || typeof el.animate !== 'function') {
      el.style.opacity = '0';
      return;
    }
    const run = el.animate(SETTLE, { duration: 900, easing: 'ease-out', fill: 'forwards' });
    return () => run.cancel();
  }, [matched, reduced]);
  const colour = look.speakerId ? speakerColorVar(look.color, look.speakerId) : 'var(--ink-4)';
  const r = RING / 2 - 1.5;
  const length = 2 * Math.PI * r;
  return (
    <svg
      ref={svg}
      width={RING}
      height={RING}
      aria-hidden
      className={cn('absolute inset-0', (look.state === 'listening' || look.state === 'tentative') && 'motion-safe:animate-spin')}
    >
      <circle cx={RING / 2} cy={RING / 2} r={r} fill="none" stroke="var(--line)" strokeWidth={2} />
      <circle
        cx={RING / 2}
        cy={RING / 2}
        r={r}
        fill="none"
        stroke={colour}
        strokeWidth={2}
        strokeDasharray={`${length * RING_FILL[look.state]} ${length}`}
        transform={`rotate(-90 ${RING / 2} ${RING / 2})`}
      />
    </svg>
  );
}

export interface SpeakerCellProps {
  line: TranscriptLine;
  look: SpeakerLook;
  fromFile: boolean;
  isUser: boolean;
  /** The line offers speaker actions (a person-plus icon instead of "?"). */
  actionable: boolean;
  onOpen(line: TranscriptLine, anchor: HTMLElement | null): void;
}

export function SpeakerCell({ line, look, fromFile, isUser, actionable, onOpen }: SpeakerCellProps) {
  const live = isLiveLine(line);
  const showSource = !look.speakerId && (live || !!line.assignmentKind);
  const source = sourceLabel(line.source, fromFile);
  const face = look.speakerId ? (
    <span
      className="absolute inset-[4px] inline-flex items-center justify-center rounded-full text-[9px] font-bold text-white"
      style={{ background: speakerColorVar(look.color, look.speakerId), opacity: look.state === 'matched' ? 1 : 0.55 }}
    >
      {initials(look.label === 'Unnamed voice' ? null : look.label)}
    </span>
  ) : (
    <span className="absolute inset-0 inline-flex items-center justify-center text-ink-3" aria-label={showSource ? source : undefined}>
      {showSource ? line.source === 'microphone' ? <Mic size={12} /> : <Monitor size={12} /> : actionable ? <UserPlus size={12} /> : '?'}
    </span>
  );
  return (
    <Tooltip content={line.speakerId ? 'Reassign speaker' : 'Assign a speaker'}>
      <button
        type="button"
        data-speaker-state={look.state}
        aria-label={line.speakerId ? `Reassign speaker: ${look.label}` : `Assign a speaker: ${look.label}`}
        className="flex min-w-0 items-center gap-2 rounded-md py-0.5 text-left hover:bg-hover"
        // The tooltip takes the button's ref, so the anchor comes from the event.
        onClick={(e) => onOpen(line, e.currentTarget)}
      >
        <span className="relative shrink-0" style={{ width: RING, height: RING }}>
          <Ring look={look} />
          {face}
        </span>
        <span className={cn('truncate text-sm', look.unsure ? 'italic text-warn' : 'text-ink-2', isUser && look.state === 'matched' && 'font-semibold text-ink')}>
          {look.label}
        </span>
      </button>
    </Tooltip>
  );
}
