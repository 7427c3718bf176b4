// The Sync tab while sync is off: one row that turns it on, or opens the
// join sheet when another computer of the user already syncs.
import { useState } from 'react';
import type { Bridge } from '../../../bridge';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { Button } from '../../../components/shared';
import { syncErrorText, type SyncStatus } from './syncRules';

export function OffPanel({ status, sync, onJoin }: { status: SyncStatus; sync: Bridge['sync']; onJoin(): void }) {
  const [enabling, setEnabling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const enable = () => {
    setEnabling(true);
    setError(null);
    sync
      .turnOn(status.deviceName)
      .then(
        (outcome) => {
          if (outcome === 'join') onJoin();
        },
        (e: unknown) => setError(syncErrorText(e)),
      )
      .finally(() => setEnabling(false));
  };
  return (
    <SettingsSection testId="sync-off">
      <SettingsRow
        label="Copy meetings to your other computers"
        hint={status.problem ?? 'Each finished meeting is copied once, and is fully end-to-end encrypted. Turn this on to pair a phone.'}
        control={
          <Button size="sm" kind="primary" disabled={enabling} onClick={enable}>
            {enabling ? 'Enabling…' : 'Enable sync'}
          </Button>
        }
      />
      {error && (
        <p role="alert" className="px-4 pb-3 text-xs text-rec-ink">
          {error}
        </p>
      )}
    </SettingsSection>
  );
}
