// A screenshot as an item of the transcript's timeline, in both layouts: a
// camera where the speaker would be, the thumbnail, and its time.
import { useState } from 'react';
import { Camera } from 'lucide-react';
import { rowTime } from '../transcript/timeFormat';
import type { Screenshot } from '../types';
import { ScreenshotThumbnail } from './ScreenshotThumbnail';
import { ScreenshotViewer } from './ScreenshotViewer';

export function TranscriptScreenshot({ screenshot, meetingStart }: { screenshot: Screenshot; meetingStart: number | null }) {
  const [viewing, setViewing] = useState(false);
  const time = rowTime(screenshot.startTime, meetingStart);
  return (
    <div
      id={`screenshot-${screenshot.id}`}
      data-screenshot-id={screenshot.id}
      className="grid items-start gap-x-3 px-2 py-2"
      style={{ gridTemplateColumns: '8.5rem minmax(0,1fr) 3.5rem' }}
    >
      <div className="flex items-center gap-2 text-sm text-ink-3">
        <span className="flex size-6 items-center justify-center rounded-full ring-1 ring-line">
          <Camera aria-hidden className="size-3.5" />
        </span>
        <em>Screenshot</em>
      </div>
      <ScreenshotThumbnail screenshot={screenshot} className="w-64 max-w-full" onOpen={() => setViewing(true)} />
      <span className="pt-1 text-right text-xs text-ink-3 tabular-nums">{time}</span>
      {viewing && <ScreenshotViewer screenshot={screenshot} onClose={() => setViewing(false)} />}
    </div>
  );
}
