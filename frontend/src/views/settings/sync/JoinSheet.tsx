// "Join your other computer": the code another computer of the group shows,
// entered in any case and spacing, then the fingerprint check of the pairing
// that follows.
import { useEffect, useRef, useState } from 'react';
import type { Bridge } from '../../../bridge';
import { SettingsDialog } from '../../../components/settings';
import { Button } from '../../../components/shared';
import { CodeBox } from './PairingSheetView';
import { formatPairingCode, isFinalPhase, PAIRING_CODE_PLACEHOLDER, parsePairingCode, syncErrorText, type SyncStatus } from './syncRules';

export interface JoinSheetProps {
  status: SyncStatus;
  sync: Bridge['sync'];
  onClose(): void;
}

export function JoinSheet({ status, sync, onClose }: JoinSheetProps) {
  const [code, setCode] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The status when the join was sent: the pairing is followed from the next one on.
  const [joinedAt, setJoinedAt] = useState<SyncStatus | null>(null);
  const joined = joinedAt !== null;
  const parsed = parsePairingCode(code);

  // A failure after the join brings the form back with its message.
  useEffect(() => {
    if (!joinedAt || status === joinedAt || status.pairing.phase !== 'failed') return;
    setJoinedAt(null);
    setError(status.pairing.message ?? syncErrorText(null));
  }, [joinedAt, status]);

  const join = () => {
    if (!parsed) return;
    setWorking(true);
    setError(null);
    const at = status;
    sync
      .join(parsed.label, parsed.code, status.deviceName)
      .then(
        () => {
          // Closed while the join was on its way: the pairing it started is withdrawn.
          if (gone.current) cancelJoin();
          else setJoinedAt(at);
        },
        (e: unknown) => setError(syncErrorText(e)),
      )
      .finally(() => setWorking(false));
  };
  const startSeparate = () => {
    setWorking(true);
    setError(null);
    sync
      .enable(status.deviceName)
      .then(onClose, (e: unknown) => setError(syncErrorText(e)))
      .finally(() => setWorking(false));
  };

  // Closed or left while the joined pairing runs (or while the join is still
  // on its way): it is cancelled.
  const latest = useRef({ joined, status });
  latest.current = { joined, status };
  const gone = useRef(false);
  const cancelJoin = () => void sync.cancelPairing().catch((e: unknown) => console.error('[SyncTab] cancelling the join failed:', e));
  const close = () => {
    const { joined: sent, status: now } = latest.current;
    latest.current.joined = false;
    gone.current = true;
    if (sent && !isFinalPhase(now.pairing.phase)) cancelJoin();
  };
  useEffect(() => {
    // A development remount runs the cleanup once before the real mount.
    gone.current = false;
    return close;
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const closeSheet = () => {
    close();
    onClose();
  };

  const pairing = status.pairing;
  let content;
  if (!joined || status === joinedAt)
    content = joined ? (
      <p className="text-sm text-ink-3">Connecting…</p>
    ) : (
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          join();
        }}
      >
        <p className="text-sm text-ink-2">
          Sync is already on for another of your computers. On it, open Settings &gt; Sync, choose Add a computer, and enter what it shows.
        </p>
        <label className="flex flex-col gap-1 text-xs text-ink-2">
          Code
          <input
            value={code}
            autoFocus
            spellCheck={false}
            autoComplete="off"
            placeholder={PAIRING_CODE_PLACEHOLDER}
            className="h-9 rounded-md border border-line bg-bg px-2 font-mono text-base uppercase tracking-wider text-ink"
            onChange={(e) => {
              setCode(formatPairingCode(e.target.value));
              setError(null);
            }}
          />
        </label>
        {error && (
          <p role="alert" className="text-xs text-rec-ink">
            {error}
          </p>
        )}
        <div className="flex items-center justify-between gap-2">
          <Button size="sm" kind="ghost" disabled={working} onClick={startSeparate}>
            Start a separate group instead
          </Button>
          <Button size="sm" kind="primary" type="submit" disabled={working || !parsed}>
            Join
          </Button>
        </div>
      </form>
    );
  else if (pairing.phase === 'awaitingConfirm')
    content = (
      <div className="flex flex-col gap-3">
        <CodeBox testId="pairing-fingerprint">{pairing.fingerprint ?? ''}</CodeBox>
        <p className="text-sm text-ink-2">Check that {pairing.other} shows the same number, then add this computer there.</p>
      </div>
    );
  else if (pairing.phase === 'finishing') content = <p className="text-sm text-ink-2">Finishing setup</p>;
  else if (pairing.phase === 'done')
    content = (
      <div className="flex flex-col gap-4">
        <p className="text-sm text-ink">This computer is added.</p>
        <div className="flex justify-end">
          <Button size="sm" kind="primary" onClick={closeSheet}>
            Done
          </Button>
        </div>
      </div>
    );
  else content = <p className="text-sm text-ink-3">Connecting…</p>;

  return (
    <SettingsDialog title="Join your other computer" onClose={closeSheet} testId="join-sheet">
      {content}
    </SettingsDialog>
  );
}
