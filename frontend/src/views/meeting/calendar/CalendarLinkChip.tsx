// The eyebrow's "Linked" / "Link" chip and its popover: the linked event,
// the events the recording could be linked to, and unlinking.
import { useRef, useState } from 'react';
import { CalendarDays } from 'lucide-react';
import { Popover } from '../../../components/shared/Popover';
import type { MeetingRow } from '../types';
import { fullStart, startFromRecording } from './linkWording';
import { showsLinkChip, useCalendarLink, type LinkCandidate } from './useCalendarLink';
import { chipClass } from './chipStyle';

export function CalendarLinkChip({ meeting }: { meeting: MeetingRow }) {
  const link = useCalendarLink(meeting);
  const anchor = useRef<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  if (!showsLinkChip(meeting, link.candidates.length)) return null;
  const recordingStart = meeting.startedAt ?? null;
  // Every choice closes the popover before its command runs.
  const run = (fn: () => void) => {
    setOpen(false);
    fn();
  };

  return (
    <>
      <button ref={anchor} type="button" className={chipClass} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <CalendarDays size={12} aria-hidden />
        {link.linked ? 'Linked' : 'Link'}
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} className="w-72 p-2 text-sm">
        <section aria-label="Calendar link" className="flex flex-col gap-1">
          {link.linked && (
            <div className="flex flex-col gap-1 px-2 py-1">
              {recordingStart !== null && <p className="text-ink">{fullStart(recordingStart)}</p>}
              {meeting.recurringSeriesId && <p className="text-xs text-ink-3">Part of a recurring series</p>}
              <button
                type="button"
                className="mt-1 rounded-sm px-2 py-1.5 text-left hover:bg-[var(--bg-overlay-hover)]"
                onClick={() => run(link.unlink)}
              >
                <span className="block text-ink">Unlink event</span>
                <span className="block text-xs text-ink-3">Keeps the recording; removes the link to the calendar event</span>
              </button>
            </div>
          )}
          {link.candidates.length > 0 && (
            <>
              <p className="px-2 pt-1 text-2xs font-semibold uppercase text-ink-3">{link.linked ? 'Switch to' : 'Link to'}</p>
              {link.candidates.map((c) => (
                <CandidateRow key={c.id} candidate={c} recordingStart={recordingStart} onChoose={() => run(() => link.choose(c))} />
              ))}
            </>
          )}
        </section>
      </Popover>
    </>
  );
}

function CandidateRow({
  candidate: c,
  recordingStart,
  onChoose,
}: {
  candidate: LinkCandidate;
  recordingStart: number | null;
  onChoose(): void;
}) {
  let when = startFromRecording(c.startsAt, recordingStart);
  if (c.holderStartedAt != null)
    when += ` · Moves the link from the recording at ${startFromRecording(c.holderStartedAt, recordingStart)}`;
  return (
    <button type="button" className="rounded-sm px-2 py-1.5 text-left hover:bg-[var(--bg-overlay-hover)]" onClick={onChoose}>
      <span className="block truncate text-ink">{c.title || 'Untitled event'}</span>
      <span className="block text-xs text-ink-3">{when}</span>
    </button>
  );
}
