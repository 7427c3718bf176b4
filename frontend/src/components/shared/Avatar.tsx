// Speaker avatars: a circle in the speaker's colour with white initials, and a
// stack of at most four of them with a "+N" bubble.
//   <AvatarStack speakers={roster} onOpen={(s) => selectSpeaker(s.id)} />

import { initials, speakerColorVar } from '../../format/speaker';
import { cn } from './cn';
import { Tooltip } from './Tooltip';

export interface AvatarSpeaker {
  id: string;
  label?: string | null;
  color?: unknown;
}

export interface AvatarProps {
  speaker: AvatarSpeaker;
  size?: number;
  ring?: boolean;
  className?: string;
}

export function Avatar({ speaker, size = 24, ring = false, className }: AvatarProps) {
  return (
    <span
      aria-hidden
      className={cn('inline-flex shrink-0 items-center justify-center rounded-full font-bold text-white', className)}
      style={{
        width: size,
        height: size,
        fontSize: size * 0.42,
        background: speakerColorVar(speaker.color, speaker.id),
        boxShadow: ring ? '0 0 0 2px var(--bg)' : undefined,
      }}
    >
      {initials(speaker.label)}
    </span>
  );
}

export interface AvatarStackProps {
  speakers: readonly AvatarSpeaker[];
  max?: number;
  size?: number;
  onOpen?: (speaker: AvatarSpeaker) => void;
}

export function AvatarStack({ speakers, max = 4, size = 24, onOpen }: AvatarStackProps) {
  const shown = speakers.slice(0, max);
  const hidden = speakers.length - shown.length;
  return (
    <span className="inline-flex items-center">
      {shown.map((s, i) => {
        const label = s.label?.trim() || 'Unnamed voice';
        const avatar = <Avatar speaker={s} size={size} ring />;
        const style = { marginLeft: i === 0 ? 0 : '-0.5rem', zIndex: shown.length - i };
        return (
          <Tooltip key={s.id} content={label}>
            {onOpen ? (
              <button type="button" aria-label={`Open ${label}`} className="relative rounded-full" style={style} onClick={() => onOpen(s)}>
                {avatar}
              </button>
            ) : (
              <span className="relative" style={style}>
                {avatar}
              </span>
            )}
          </Tooltip>
        );
      })}
      {hidden > 0 && (
        <span
          className="relative inline-flex items-center justify-center rounded-full bg-active text-2xs font-semibold text-ink-2"
          style={{ width: size, height: size, marginLeft: '-0.5rem', boxShadow: '0 0 0 2px var(--bg)' }}
        >
          +{hidden}
        </span>
      )}
    </span>
  );
}
