// The eyebrow's call chips: copying the call link of a meeting that has a
// call, and joining a scheduled meeting's call while recording it.
import { Link2, Video } from 'lucide-react';
import { errorText } from '../../../bridge/pending';
import { useNow } from '../../../components/shared/hooks';
import { Tooltip } from '../../../components/shared/Tooltip';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { MeetingRow } from '../types';
import { chipClass } from './chipStyle';

export const NO_END_HOUR_SECS = 3600;

export function CopyCallLinkChip({ meeting }: { meeting: MeetingRow }) {
  const { bridge } = usePage();
  if (!meeting.meetingUrl || meeting.state === 'scheduled') return null;
  const copy = () =>
    bridge!.calendar.copyJoinLink(meeting.id).then(
      () => addToast('success', 'Call link copied', ''),
      (error: unknown) => addToast('error', "Couldn't copy the call link", errorText(error)),
    );
  return (
    <button type="button" className={chipClass} onClick={() => void copy()}>
      <Link2 size={12} aria-hidden />
      Copy call link
    </button>
  );
}

/** Whether a scheduled meeting's call can still be joined at `now` (seconds). */
export function joinable(meeting: MeetingRow, now: number): boolean {
  if (!meeting.meetingUrl || meeting.state !== 'scheduled') return false;
  const end = meeting.endedAt ?? (meeting.startedAt != null ? meeting.startedAt + NO_END_HOUR_SECS : null);
  return end === null || now < end;
}

export function ScheduledJoinChip({ meeting, sessionActive }: { meeting: MeetingRow; sessionActive: boolean }) {
  const { bridge } = usePage();
  // The clock matters only while the meeting waits for its call.
  const now = useNow(meeting.state === 'scheduled' ? 10_000 : 3_600_000) / 1000;
  if (!joinable(meeting, now)) return null;
  const button = (
    <button
      type="button"
      className={chipClass}
      disabled={sessionActive}
      onClick={() =>
        bridge!.calendar
          .joinAndRecord(meeting.id)
          .catch((error: unknown) => console.error('[ScheduledJoinChip] joinAndRecord failed:', error))
      }
    >
      <Video size={12} aria-hidden />
      Join and record
    </button>
  );
  if (!sessionActive) return button;
  return (
    <Tooltip content="Available when the current recording ends">
      <span className="inline-flex">{button}</span>
    </Tooltip>
  );
}
