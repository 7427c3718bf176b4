// The time column: the line's time (a click plays from it and switches between
// wall clock and relative time), giving way on hover to "Listen from here" and
// the line's menu.
import { MoreHorizontal, Pause, Play } from 'lucide-react';
import { IconButton, Tooltip } from '../../../../components/shared';
import type { TranscriptLine } from '../../types';
import type { LinePlayer } from '../layout';
import { rowTime } from '../timeFormat';

// Made once and shared by every row's cell (see SpeakerCell).
const PAUSE_ICON = <Pause size={13} />;
const PLAY_ICON = <Play size={13} />;
const MORE_ICON = <MoreHorizontal size={13} />;

export interface TimeCellProps {
  line: TranscriptLine;
  meetingStart: number | null;
  relative: boolean;
  live: boolean;
  hasAudio: boolean;
  playing: boolean;
  player?: LinePlayer;
  onToggleRelative(id: string): void;
  openMenu(line: TranscriptLine, at: { x: number; y: number }): void;
}

export function TimeCell({ line, meetingStart, relative, live, hasAudio, playing, player, onToggleRelative, openMenu }: TimeCellProps) {
  const text = rowTime(line.startTime, meetingStart, relative);
  const clickable = meetingStart !== null && !live;
  return (
    <div className="group/time relative flex h-7 items-center justify-end">
      {clickable ? (
        <Tooltip content={relative ? 'Show wall-clock time' : 'Show relative time'}>
          <button
            type="button"
            className="text-xs tabular-nums text-ink-4 hover:text-ink-2 group-hover/row:opacity-0"
            onClick={() => {
              if (hasAudio) player?.toggleFrom(line);
              onToggleRelative(line.id);
            }}
          >
            {text}
          </button>
        </Tooltip>
      ) : (
        <span className="text-xs tabular-nums text-ink-4 group-hover/row:opacity-0">{text}</span>
      )}
      <span className="absolute inset-y-0 right-0 hidden items-center gap-0.5 group-hover/row:flex">
        {hasAudio && player && (
          <IconButton
            icon={playing ? PAUSE_ICON : PLAY_ICON}
            label={playing ? 'Pause' : 'Listen from here'}
            size="xs"
            onClick={() => player.toggleFrom(line)}
          />
        )}
        <IconButton
          icon={MORE_ICON}
          label={hasAudio ? 'More actions' : 'Actions'}
          size="xs"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            openMenu(line, { x: r.left, y: r.bottom });
          }}
        />
      </span>
    </div>
  );
}
