// The speaker column of a row: an avatar whose ring tells how sure the
// attribution is, and the label; a button that opens the speaker palette.
import { Mic, Monitor, UserPlus } from 'lucide-react';
import { useRef } from 'react';
import { Tooltip, cn } from '../../../../components/shared';
import { SpeakerAvatar, type AvatarState } from '../../speakers/SpeakerAvatar';
import type { TranscriptLine } from '../../types';
import { isLiveLine, sourceLabel, type SpeakerLook } from './speakerState';

const FACE = 22;

// Made once and shared by every row: a row drawn again hands React the same
// icon, which it then leaves as it is instead of building its drawing again.
const MIC_ICON = <Mic size={12} />;
const MONITOR_ICON = <Monitor size={12} />;
const ASSIGN_ICON = <UserPlus size={12} />;

/**
 * The avatar's state for a row. Rows mount again as they scroll into view:
 * only a line that becomes matched while shown plays the settling ring; one
 * that already was starts settled (no ring, just the face).
 */
function useShownState(state: SpeakerLook['state']): AvatarState | undefined {
  const matchedAtMount = useRef(state === 'matched');
  if (state !== 'matched') matchedAtMount.current = false;
  return state === 'matched' && matchedAtMount.current ? undefined : state;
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
  const state = useShownState(look.state);
  const speaker = look.speakerId
    ? { id: look.speakerId, label: look.label === 'Unnamed voice' ? null : look.label, color: look.color }
    : null;
  const icon = speaker ? undefined : showSource ? (line.source === 'microphone' ? MIC_ICON : MONITOR_ICON) : actionable ? ASSIGN_ICON : undefined;
  return (
    <Tooltip content={line.speakerId ? 'Reassign speaker' : 'Assign a speaker'}>
      <button
        type="button"
        data-speaker-state={look.state}
        aria-label={line.speakerId ? `Reassign speaker: ${look.label}` : `Assign a speaker: ${look.label}`}
        className="flex min-w-0 items-center gap-2 rounded-md py-0.5 pl-[3px] text-left hover:bg-hover"
        // The tooltip takes the button's ref, so the anchor comes from the event.
        onClick={(e) => onOpen(line, e.currentTarget)}
      >
        <SpeakerAvatar speaker={speaker} size={FACE} state={state}>
          {icon}
        </SpeakerAvatar>
        {showSource && <span className="sr-only">{source}</span>}
        <span className={cn('truncate text-sm', look.unsure ? 'italic text-warn' : 'text-ink-2', isUser && look.state === 'matched' && 'font-semibold text-ink')}>
          {look.label}
        </span>
      </button>
    </Tooltip>
  );
}
