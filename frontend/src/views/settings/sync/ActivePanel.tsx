// The Sync tab while sync is on: the status row, notices, the devices of the
// group with their removal, adding a computer or a phone, and leaving.
import { useEffect, useRef, useState } from 'react';
import { Smartphone } from 'lucide-react';
import type { Bridge } from '../../../bridge';
import { ConfirmDialog, SettingsRow, SettingsSection } from '../../../components/settings';
import { Button } from '../../../components/shared';
import {
  addedByDevice,
  deviceHint,
  deviceLabel,
  isPhone,
  otherProblems,
  removeQuestion,
  statusLabel,
  syncErrorText,
  type SyncDevice,
  type SyncStatus,
} from './syncRules';
import type { SheetKind } from './usePairingSheet';

type Question = { kind: 'reset' } | { kind: 'leave' } | { kind: 'remove'; device: SyncDevice };

export interface ActivePanelProps {
  status: SyncStatus;
  sync: Bridge['sync'];
  onAdd(kind: SheetKind): void;
}

export function ActivePanel({ status, sync, onAdd }: ActivePanelProps) {
  const [question, setQuestion] = useState<Question | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const stopped = status.state === 'stopped';

  // Notices are marked seen each time the list goes from empty to not empty.
  const hadNotices = useRef(false);
  const hasNotices = status.notices.length > 0;
  useEffect(() => {
    if (hasNotices && !hadNotices.current) void sync.noticesSeen().catch((e: unknown) => console.error('[SyncTab] marking notices seen failed:', e));
    hadNotices.current = hasNotices;
  }, [hasNotices, sync]);

  const run = (work: () => Promise<unknown>, after?: () => void) => {
    setBusy(true);
    setError(null);
    work()
      .then(
        () => after?.(),
        (e: unknown) => setError(syncErrorText(e)),
      )
      .finally(() => {
        setBusy(false);
        setQuestion(null);
      });
  };
  const removeNow = (id: string) => {
    setError(null);
    sync.removeDevice(id).catch((e: unknown) => setError(syncErrorText(e)));
  };

  const problems = otherProblems(status);
  const others = question?.kind === 'remove' ? addedByDevice(question.device, status.devices) : [];

  return (
    <>
      <SettingsSection testId="sync-status">
        <SettingsRow
          label={statusLabel(status)}
          hint={problems.length > 0 ? problems.join(' ') : undefined}
          control={
            stopped ? (
              <Button size="sm" onClick={() => setQuestion({ kind: 'reset' })}>
                Start again from this computer
              </Button>
            ) : undefined
          }
        />
      </SettingsSection>

      {hasNotices && (
        <SettingsSection testId="sync-notices">
          {status.notices.map((notice) => (
            <SettingsRow key={notice} label={notice} />
          ))}
        </SettingsSection>
      )}

      <SettingsSection title="Devices" testId="sync-devices">
        {status.devices.map((d) => (
          <SettingsRow
            key={d.id}
            label={
              <span className="inline-flex items-center gap-1.5">
                {isPhone(d) && d.name && <Smartphone size={13} aria-hidden className="text-ink-3" />}
                {deviceLabel(d)}
              </span>
            }
            hint={deviceHint(d) ?? undefined}
            control={
              d.isThisDevice ? undefined : (
                <Button size="sm" kind="subtle" onClick={() => setQuestion({ kind: 'remove', device: d })}>
                  Remove
                </Button>
              )
            }
          />
        ))}
        {!stopped && (
          <>
            <SettingsRow
              label="Add a computer"
              control={
                <Button size="sm" onClick={() => onAdd('computer')} aria-label="Add a computer">
                  Add
                </Button>
              }
            />
            <SettingsRow
              label="Add a phone"
              control={
                <Button size="sm" onClick={() => onAdd('phone')} aria-label="Add a phone">
                  Add
                </Button>
              }
            />
          </>
        )}
      </SettingsSection>

      {error && (
        <p role="alert" className="-mt-6 mb-8 px-1 text-xs text-rec-ink">
          {error}
        </p>
      )}

      <SettingsSection>
        <SettingsRow
          danger
          label="Stop syncing on this computer"
          hint="No meetings will be deleted from this computer."
          control={
            <Button size="sm" kind="danger" disabled={busy && question?.kind === 'leave'} onClick={() => setQuestion({ kind: 'leave' })}>
              {busy && question?.kind === 'leave' ? 'Stopping…' : 'Stop syncing'}
            </Button>
          }
        />
      </SettingsSection>

      {question?.kind === 'reset' && (
        <ConfirmDialog
          title="Start again from this computer?"
          body="Your other computers stop getting meetings from this one until you add each of them again."
          confirm="Start again"
          busyLabel={busy ? 'Starting again…' : null}
          onCancel={() => setQuestion(null)}
          onConfirm={() => run(() => sync.reset())}
        />
      )}
      {question?.kind === 'leave' && (
        <ConfirmDialog
          title="Stop syncing on this computer?"
          body="This computer leaves your sync group and its sync keys are removed. No meetings will be deleted from this computer."
          confirm="Stop syncing"
          busyLabel={busy ? 'Stopping…' : null}
          onCancel={() => setQuestion(null)}
          onConfirm={() => run(() => sync.leave())}
        />
      )}
      {question?.kind === 'remove' && (
        <ConfirmDialog
          {...removeQuestion(question.device)}
          body={
            <>
              {removeQuestion(question.device).body}
              {others.length > 0 && (
                <div className="mt-3">
                  <div className="text-xs font-medium text-ink-2">It added:</div>
                  {others.map((o) => (
                    <div key={o.id} className="mt-1 flex items-center justify-between gap-2">
                      <span className="text-sm text-ink">{deviceLabel(o)}</span>
                      <Button size="sm" kind="subtle" aria-label={`Remove ${deviceLabel(o)}`} onClick={() => removeNow(o.id)}>
                        Remove
                      </Button>
                    </div>
                  ))}
                </div>
              )}
            </>
          }
          confirm="Remove"
          busyLabel={busy ? 'Removing…' : null}
          onCancel={() => setQuestion(null)}
          onConfirm={() => run(() => sync.removeDevice(question.device.id))}
        />
      )}
    </>
  );
}
