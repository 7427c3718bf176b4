// The Sync tab of the settings view: end-to-end encrypted copying of meetings
// between the user's computers and phone. Shown only while sync is offered;
// it draws nothing until the first status has arrived.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { SettingsSection } from '../../../components/settings';
import { ErrorState } from '../../../components/shared';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { ActivePanel } from '../sync/ActivePanel';
import { JoinSheet } from '../sync/JoinSheet';
import { OffPanel } from '../sync/OffPanel';
import { PairingSheetView } from '../sync/PairingSheetView';
import { isOff, readSyncStatus, type SyncStatus } from '../sync/syncRules';
import { sheetPairing, usePairingSheet } from '../sync/usePairingSheet';
import type { TabProps } from '../tabProps';

const COPIED = ['Titles', 'Notes', 'Transcripts', 'Summaries', 'Action points', 'Tags', 'Dictations'];
const KEPT = ['Audio', 'Screenshots', 'Speaker names'];

function feedback() {
  window.dispatchEvent(new CustomEvent('vorma:navigate', { detail: { kind: 'feedback' } }));
}

function WhatIsCopied() {
  const list = (title: string, items: string[]) => (
    <SettingsSection title={title}>
      <ul className="px-4 py-3 text-sm text-ink-2">
        {items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
    </SettingsSection>
  );
  return (
    <div className="grid grid-cols-2 gap-4">
      {list("What's copied", COPIED)}
      {list('What stays on each computer', KEPT)}
    </div>
  );
}

function SyncPanels({ status }: { status: SyncStatus }) {
  const sync = usePage().bridge!.sync;
  const pairing = usePairingSheet(sync, status);
  const [joining, setJoining] = useState(false);
  const sheet = pairing.sheet;
  return (
    <>
      {isOff(status) ? (
        <OffPanel status={status} sync={sync} onJoin={() => setJoining(true)} />
      ) : (
        <ActivePanel status={status} sync={sync} onAdd={pairing.open} />
      )}
      <WhatIsCopied />
      {sheet && (
        <PairingSheetView
          key={sheet.seq}
          kind={sheet.kind}
          pairing={sheetPairing(sheet, status)}
          startError={sheet.error}
          sync={sync}
          onClose={pairing.close}
          onRetry={pairing.retry}
        />
      )}
      {joining && <JoinSheet status={status} sync={sync} onClose={() => setJoining(false)} />}
    </>
  );
}

export function SyncTab(_props: TabProps) {
  const { bridge } = usePage();
  const query = useQuery({
    queryKey: queryKeys.syncStatus,
    queryFn: () => bridge!.sync.status(),
    enabled: bridge !== null,
    staleTime: Infinity,
    select: readSyncStatus,
  });
  if (query.isError) return <ErrorState error={query.error} title="Couldn't read the sync status" />;
  const status = query.data;
  if (!status) return null;
  return (
    <div data-testid="sync-tab">
      <p className="mb-6 text-sm text-ink-2">
        Sync is new. If something doesn't work, please send us{' '}
        <button type="button" className="underline underline-offset-2" onClick={feedback}>
          feedback
        </button>
        .
      </p>
      <SyncPanels status={status} />
    </div>
  );
}
