// The "Add a computer" and "Add a phone" sheets: the offer (a code or a QR
// picture), the fingerprint question, and how the pairing ended.
import { useState } from 'react';
import type { Bridge } from '../../../bridge';
import { SettingsDialog } from '../../../components/settings';
import { Button, ExtLink, externalLink, useFlash, writeClipboard } from '../../../components/shared';
import { offerText, syncErrorText, type SyncPairing } from './syncRules';
import type { SheetKind } from './usePairingSheet';

export const COPIED_MS = 1500;

const TEXT = {
  computer: {
    title: 'Add a computer',
    confirmHint: 'Check that it shows the same number.',
    done: 'Your other computer is added.',
  },
  phone: {
    title: 'Add a phone',
    confirmHint: 'Check that your phone shows the same number.',
    done: 'Your phone is added.',
  },
} as const;

export function CodeBox({ children, testId }: { children: string; testId?: string }) {
  return (
    <div data-testid={testId} className="rounded-lg bg-sunken px-4 py-3 text-center font-mono text-2xl tracking-wider text-ink selectable-text">
      {children}
    </div>
  );
}

function CopyCode({ text }: { text: string }) {
  const copied = useFlash(COPIED_MS);
  return (
    <Button
      size="sm"
      kind="subtle"
      onClick={() => {
        writeClipboard(text).then(copied.raise, (error: unknown) => console.error('[SyncTab] copying the code failed:', error));
      }}
    >
      {copied.on ? 'Copied' : 'Copy code'}
    </Button>
  );
}

export interface PairingSheetViewProps {
  kind: SheetKind;
  pairing: SyncPairing;
  /** A failed offer start: shown instead of the content. */
  startError: string | null;
  sync: Bridge['sync'];
  onClose(): void;
  onRetry(): void;
}

export function PairingSheetView({ kind, pairing, startError, sync, onClose, onRetry }: PairingSheetViewProps) {
  const text = TEXT[kind];
  const [confirming, setConfirming] = useState(false);
  const [confirmError, setConfirmError] = useState<string | null>(null);

  const confirm = () => {
    setConfirming(true);
    setConfirmError(null);
    sync
      .confirmPairing()
      .catch((error: unknown) => setConfirmError(syncErrorText(error)))
      .finally(() => setConfirming(false));
  };

  const failed = (message: string) => (
    <div className="flex flex-col gap-4">
      <p role="alert" className="text-sm text-rec-ink">
        {message}
      </p>
      <div className="flex justify-end gap-2">
        <Button size="sm" onClick={onClose}>
          Close
        </Button>
        <Button size="sm" kind="primary" onClick={onRetry}>
          Try again
        </Button>
      </div>
    </div>
  );

  let content;
  if (startError !== null) content = failed(startError);
  else if (pairing.phase === 'offering' && kind === 'computer')
    content = (
      <div className="flex flex-col gap-3">
        <CodeBox testId="pairing-code">{offerText(pairing.label ?? '', pairing.code ?? '')}</CodeBox>
        <div className="flex justify-center">
          <CopyCode text={offerText(pairing.label ?? '', pairing.code ?? '')} />
        </div>
        <p className="text-sm text-ink-2">On your other computer, open Settings &gt; Sync, choose Enable sync, and enter this code.</p>
      </div>
    );
  else if (pairing.phase === 'showingQr' && kind === 'phone')
    content = (
      <div className="flex flex-col items-center gap-3">
        {/* Shown as an image: the picture's markup never joins the page. */}
        <img width={240} height={240} alt="QR code" src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(pairing.qrSvg ?? '')}`} />
        <p className="text-sm text-ink-2">
          In the vorma app on your phone, tap Pair with your computer and scan this. Get the iPhone app from the{' '}
          <ExtLink href={externalLink('mobileApp')}>App Store</ExtLink>.
        </p>
      </div>
    );
  else if (pairing.phase === 'awaitingConfirm')
    content = (
      <div className="flex flex-col gap-3">
        <p className="text-sm font-medium text-ink">Is this {pairing.other}?</p>
        <p className="text-sm text-ink-2">{text.confirmHint}</p>
        <CodeBox testId="pairing-fingerprint">{pairing.fingerprint ?? ''}</CodeBox>
        {confirmError && (
          <p role="alert" className="text-xs text-rec-ink">
            {confirmError}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <Button size="sm" onClick={onClose}>
            Cancel
          </Button>
          <Button size="sm" kind="primary" disabled={confirming} onClick={confirm}>
            Yes, add it
          </Button>
        </div>
      </div>
    );
  else if (pairing.phase === 'finishing') content = <p className="text-sm text-ink-2">Finishing setup</p>;
  else if (pairing.phase === 'done')
    content = (
      <div className="flex flex-col gap-4">
        <p className="text-sm text-ink">{text.done}</p>
        <div className="flex justify-end">
          <Button size="sm" kind="primary" onClick={onClose}>
            Done
          </Button>
        </div>
      </div>
    );
  else if (pairing.phase === 'failed') content = failed(pairing.message ?? syncErrorText(null));
  else content = <p className="text-sm text-ink-3">Connecting…</p>;

  return (
    <SettingsDialog title={text.title} onClose={onClose} testId={`pairing-sheet-${kind}`}>
      {content}
    </SettingsDialog>
  );
}
