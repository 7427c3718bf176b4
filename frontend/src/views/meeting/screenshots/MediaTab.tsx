// The media tab: the meeting's screenshots as a grid, each opening the viewer
// and leading back to its place in the transcript.
import { useState } from 'react';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { Id } from '../types';
import { ScreenshotThumbnail } from './ScreenshotThumbnail';
import { ScreenshotViewer } from './ScreenshotViewer';

export function MediaTab({ meetingId: _meetingId, onViewInTranscript }: { meetingId: Id; onViewInTranscript(screenshotId: Id): void }) {
  const { screenshots } = useMeetingDetailContext();
  const [viewedId, setViewedId] = useState<Id | null>(null);
  // A screenshot deleted while it is viewed takes the viewer with it.
  const viewed = viewedId === null ? undefined : screenshots.find((s) => s.id === viewedId);

  if (screenshots.length === 0) {
    return (
      <p className="px-6 py-10 text-center text-sm text-ink-3">
        No screenshots yet — click the camera icon in the toolbar during a meeting to capture one.
      </p>
    );
  }
  const viewInTranscript = (id: Id) => {
    setViewedId(null);
    onViewInTranscript(id);
  };
  return (
    <>
      <div className="grid grid-cols-2 gap-3 p-6 md:grid-cols-3 xl:grid-cols-4">
        {screenshots.map((s) => (
          <ScreenshotThumbnail
            key={s.id}
            screenshot={s}
            showTimestamp
            onOpen={() => setViewedId(s.id)}
            onViewInTranscript={() => viewInTranscript(s.id)}
          />
        ))}
      </div>
      {viewed && (
        <ScreenshotViewer screenshot={viewed} onClose={() => setViewedId(null)} onViewInTranscript={() => viewInTranscript(viewed.id)} />
      )}
    </>
  );
}
