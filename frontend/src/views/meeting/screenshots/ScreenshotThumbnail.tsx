// A screenshot's thumbnail: the image cropped to 16:9, opening the viewer on a
// click, with "View in transcript" and "Delete screenshot" over it on hover.
// Delete goes at once (a screenshot is cheap to take again).
import type { KeyboardEvent, MouseEvent } from 'react';
import { LocateFixed, Trash2 } from 'lucide-react';
import { mediaFileUrl } from '../../../bridge/media';
import { cn } from '../../../components/shared/cn';
import { offset } from '../../../format/durations';
import { useToastStore } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { Screenshot } from '../types';
import { screenshotCommands } from './commands';

export const screenshotSrc = (s: Screenshot) => (s.path ? mediaFileUrl(s.path) : undefined);

export interface ScreenshotThumbnailProps {
  screenshot: Screenshot;
  onOpen(): void;
  onViewInTranscript?: () => void;
  /** Shows the relative time at the bottom left. */
  showTimestamp?: boolean;
  className?: string;
}

const activate = (run: () => void) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  e.stopPropagation();
  run();
};

export function ScreenshotThumbnail({ screenshot, onOpen, onViewInTranscript, showTimestamp, className }: ScreenshotThumbnailProps) {
  const { core } = usePage();
  const remove = () => {
    if (!core) return;
    screenshotCommands(core)
      .delete(screenshot.id)
      .catch((error: unknown) => {
        console.error('[ScreenshotThumbnail] delete failed:', error);
        useToastStore
          .getState()
          .addToast('error', "Couldn't delete screenshot", 'The image file is still in use. Try again in a moment.');
      });
  };
  const stop = (run: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    run();
  };
  const corner =
    'absolute top-1.5 flex size-6 items-center justify-center rounded-md bg-black/60 text-white opacity-0 transition-opacity group-hover:opacity-100 focus-visible:opacity-100';
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label="Open screenshot"
      className={cn('group relative aspect-video overflow-hidden rounded-md border border-line bg-sunken', className)}
      onClick={onOpen}
      onKeyDown={activate(onOpen)}
    >
      <img src={screenshotSrc(screenshot)} alt="Meeting screenshot" draggable={false} className="size-full object-cover" />
      {onViewInTranscript && (
        <button
          type="button"
          aria-label="View in transcript"
          title="View in transcript"
          className={cn(corner, 'left-1.5')}
          onClick={stop(onViewInTranscript)}
          onKeyDown={activate(onViewInTranscript)}
        >
          <LocateFixed aria-hidden className="size-3.5" />
        </button>
      )}
      <button
        type="button"
        aria-label="Delete screenshot"
        title="Delete screenshot"
        className={cn(corner, 'right-1.5')}
        onClick={stop(remove)}
        onKeyDown={activate(remove)}
      >
        <Trash2 aria-hidden className="size-3.5" />
      </button>
      {showTimestamp && (
        <span className="absolute bottom-1.5 left-1.5 rounded bg-black/60 px-1.5 py-0.5 text-[11px] text-white tabular-nums">
          {offset(screenshot.startTime)}
        </span>
      )}
    </div>
  );
}
