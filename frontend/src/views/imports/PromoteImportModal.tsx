// "Move to meetings": asks when the imported meeting took place, then moves
// it into the meetings at that date.
//   <PromoteImportModal open={target !== null} target={target} onClose={() => setTarget(null)} />

import { useState } from 'react';
import { X } from 'lucide-react';
import { Button, IconButton } from '../../components/shared/Buttons';
import { Modal } from '../../components/shared/Modal';
import { dateKey, localDateTimeSeconds } from '../../format/dates';
import { nowSeconds, wallClock } from '../../format/durations';
import { usePage } from '../../windows/PageContext';

export interface PromoteTarget {
  id: string;
  startedAt: number | null;
}

export interface PromoteImportModalProps {
  open: boolean;
  target: PromoteTarget | null;
  onClose(): void;
}

export function PromoteImportModal({ open, target, onClose }: PromoteImportModalProps) {
  const { bridge } = usePage();
  const [date, setDate] = useState('');
  const [time, setTime] = useState('');
  const [busy, setBusy] = useState(false);
  const [shownFor, setShownFor] = useState<PromoteTarget | null>(null);

  const opening = open ? target : null;
  if (open && opening !== shownFor) {
    setShownFor(opening);
    const at = opening?.startedAt ?? nowSeconds();
    setDate(dateKey(at));
    setTime(wallClock(at));
    setBusy(false);
  } else if (!open && shownFor !== null) setShownFor(null);

  if (!open) return null;

  const submit = () => {
    const at = localDateTimeSeconds(date, time);
    if (!target || !bridge || at === null) return;
    setBusy(true);
    bridge.database
      .promoteImportToMeeting(target.id, at)
      .then(() => onClose())
      .catch((error: unknown) => {
        console.error('[PromoteImportModal] promote failed:', error);
        setBusy(false);
      });
  };

  return (
    <Modal
      label="Move to meetings"
      onClose={onClose}
      testId="promote-import-modal"
      backdropTestId="promote-backdrop"
      className="w-[26rem] gap-4 p-5"
    >
      <header className="flex items-center justify-between">
        <h2 className="text-base font-medium">Move to meetings</h2>
        <IconButton icon={<X size={14} />} label="Close" onClick={onClose} />
      </header>
      <p className="text-sm text-ink-2">When did this meeting take place? Its date sets where it lands in your meetings.</p>
      <div className="flex gap-3">
        <label className="flex flex-1 flex-col gap-1 text-xs text-ink-2">
          Date
          <input type="date" value={date} onChange={(e) => setDate(e.target.value)} className="rounded-md border border-line bg-elevated px-2 py-1 text-sm text-ink" />
        </label>
        <label className="flex flex-1 flex-col gap-1 text-xs text-ink-2">
          Time
          <input type="time" value={time} onChange={(e) => setTime(e.target.value)} className="rounded-md border border-line bg-elevated px-2 py-1 text-sm text-ink" />
        </label>
      </div>
      <footer className="flex justify-end gap-2">
        <Button kind="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button kind="primary" disabled={busy || date === '' || time === ''} onClick={submit}>
          Move to meetings
        </Button>
      </footer>
    </Modal>
  );
}
