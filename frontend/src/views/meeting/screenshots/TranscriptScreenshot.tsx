// A screenshot as an item of the transcript's timeline, in both layouts: a
// camera where the speaker would be, the thumbnail, and its time.
import { useState } from 'react';
import { Camera } from 'lucide-react';
import { meetingClock, offset } from '../../../format/durations';
import type { Screenshot } from '../types';
import { ScreenshotThumbnail } from './ScreenshotThumbnail';
import { ScreenshotViewer } from './ScreenshotViewer';

export function TranscriptScreenshot({ screenshot, meetingStart }: { screenshot: Screenshot; meetingStart: number | null }) {
  const [viewing, setViewing] = useState(false);
  const time = meetingStart === null ? offset(screenshot.startTime) : meetingClock(meetingStart, screenshot.startTime);
  return (
    <div id={`screenshot-${screenshot.id}`} data-screenshot-id={screenshot.id} className="flex items-start gap-3 py-2">
      <div className="flex w-36 shrink-0 items-center gap-2 text-sm text-ink-3">
        <span className="flex size-6 items-center justify-center rounded-full ring-1 ring-line">
          <Camera aria-hidden className="size-3.5" />
        </span>
        <em>Screenshot</em>
      </div>
      <ScreenshotThumbnail screenshot={screenshot} className="w-64 shrink-0" onOpen={() => setViewing(true)} />
      <span className="ml-auto shrink-0 text-xs text-ink-3 tabular-nums">{time}</span>
      {viewing && <ScreenshotViewer screenshot={screenshot} onClose={() => setViewing(false)} />}
    </div>
  );
}
