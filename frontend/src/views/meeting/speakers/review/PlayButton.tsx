// Play or stop one clip or voice print, with its progress and length.
import { Play, Square } from 'lucide-react';
import { shortDuration } from '../../../../format/durations';

export function PlayButton({ playing, progress, label, duration, onClick }: { playing: boolean; progress: number; label: string; duration: number; onClick(): void }) {
  const length = shortDuration(duration);
  return (
    <button
      type="button"
      aria-label={`${playing ? 'Stop' : 'Play'} ${label}, ${length}`}
      className="flex items-center gap-1.5 rounded-md px-1.5 py-1 text-xs text-ink-2 hover:bg-hover"
      onClick={onClick}
    >
      {playing ? <Square size={12} aria-hidden /> : <Play size={12} aria-hidden />}
      <span className="relative h-1 w-12 overflow-hidden rounded-full bg-line" aria-hidden>
        <span className="absolute inset-y-0 left-0 bg-accent" style={{ width: `${(playing ? progress : 0) * 100}%` }} />
      </span>
      <span>{length}</span>
    </button>
  );
}
