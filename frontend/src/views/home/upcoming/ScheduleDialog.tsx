// "Schedule a meeting": a title, a local date and time, a duration and an
// optional call link; creates a scheduled meeting by hand. Every opening
// starts from fresh fields.
//
//   <ScheduleDialog open={open} onClose={close} />
import { useMemo, useState, type FormEvent } from 'react';
import { X } from 'lucide-react';
import { Button, IconButton } from '../../../components/shared/Buttons';
import { cn } from '../../../components/shared/cn';
import { useNow } from '../../../components/shared/hooks';
import { Modal } from '../../../components/shared/Modal';
import { Select } from '../../../components/shared/Select';
import { dateKey, localDateTimeSeconds } from '../../../format/dates';
import { wallClock } from '../../../format/durations';
import { usePage } from '../../../windows/PageContext';
import {
  DEFAULT_DURATION,
  defaultStart,
  DURATIONS,
  LINK_PLACEHOLDER,
  linkProblem,
  PAST_CHECK_MS,
} from './schedule';

export interface ScheduleDialogProps {
  open: boolean;
  onClose: () => void;
  /** The date field's starting value (YYYY-MM-DD); else the default start's day. */
  initialDate?: string;
}

export function ScheduleDialog(props: ScheduleDialogProps) {
  return props.open ? <ScheduleForm {...props} /> : null;
}

const DURATION_OPTIONS = DURATIONS.map((d) => ({ value: String(d.minutes), label: d.label }));
const FIELD = 'h-8 w-full rounded-md border border-line bg-elevated px-2 text-sm text-ink placeholder:text-ink-4 focus:border-line-strong focus:outline-none';

function ScheduleForm({ onClose, initialDate }: ScheduleDialogProps) {
  const { bridge } = usePage();
  const start = useMemo(() => defaultStart(new Date()), []);
  const [title, setTitle] = useState('');
  const [date, setDate] = useState(initialDate ?? dateKey(start.getTime() / 1000));
  const [time, setTime] = useState(wallClock(start.getTime() / 1000));
  const [duration, setDuration] = useState(String(DEFAULT_DURATION));
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const now = useNow(PAST_CHECK_MS) / 1000;

  const startedAt = localDateTimeSeconds(date, time);
  const past = startedAt !== null && startedAt < now;
  const problem = linkProblem(link);
  const canSubmit = !busy && !past && problem === null && startedAt !== null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!canSubmit || !bridge) return;
    setBusy(true);
    const url = link.trim();
    bridge.database
      .createManualMeeting(title.trim(), startedAt, Number(duration), null, url === '' ? null : url)
      .then(onClose, (error: unknown) => {
        console.error('[CreateMeetingModal] failed to create meeting:', error);
        setBusy(false);
      });
  };

  return (
    <Modal
      label="Schedule a meeting"
      onClose={onClose}
      placement="top"
      testId="schedule-dialog"
      backdropTestId="schedule-dialog-backdrop"
      className="w-[26rem] gap-3 p-4"
      onSubmit={submit}
    >
      <div className="flex items-center justify-between">
        <h2 className="text-base font-semibold text-ink">Schedule a meeting</h2>
        <IconButton icon={<X size={14} />} label="Close" tooltip={null} onClick={onClose} />
      </div>
      <label className="flex flex-col gap-1 text-xs text-ink-2">
        Title
        <input autoFocus className={FIELD} value={title} placeholder="What's the meeting about?" onChange={(e) => setTitle(e.target.value)} />
      </label>
      <div className="grid grid-cols-[1fr_auto_auto] gap-2">
        <label className="flex flex-col gap-1 text-xs text-ink-2">
          Date
          <input type="date" className={FIELD} value={date} onChange={(e) => setDate(e.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-xs text-ink-2">
          Time
          <input type="time" className={FIELD} value={time} onChange={(e) => setTime(e.target.value)} />
        </label>
        <div className="flex flex-col gap-1 text-xs text-ink-2">
          <span>Duration</span>
          <Select compact aria-label="Duration" value={duration} options={DURATION_OPTIONS} onChange={setDuration} />
        </div>
      </div>
      {past && <p className="text-xs text-rec-ink">Scheduled time is in the past.</p>}
      <label className="flex flex-col gap-1 text-xs text-ink-2">
        <span>
          Meeting link <span className="text-ink-4">(optional)</span>
        </span>
        <input
          type="url"
          className={cn(FIELD, problem && 'border-rec')}
          aria-invalid={problem !== null}
          value={link}
          placeholder={LINK_PLACEHOLDER}
          onChange={(e) => setLink(e.target.value)}
        />
      </label>
      {problem && <p className="text-xs text-rec-ink">{problem}</p>}
      <div className="mt-1 flex justify-end gap-2">
        <Button size="sm" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" kind="primary" type="submit" disabled={!canSubmit}>
          {busy ? 'Scheduling…' : 'Schedule'}
        </Button>
      </div>
    </Modal>
  );
}
