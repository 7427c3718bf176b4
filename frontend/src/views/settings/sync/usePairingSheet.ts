// The open pairing sheet of the Sync tab: its offer, started on the shared
// queue under a sequence number so that an offer arriving for a sheet closed
// or reopened meanwhile is cancelled at once; whether the status's pairing is
// trusted yet; and the cancel when a sheet goes away mid-pairing.
import { useEffect, useRef, useState } from 'react';
import type { Bridge } from '../../../bridge';
import { serialQueue } from './serialQueue';
import { isFinalPhase, syncErrorText, type SyncPairing, type SyncStatus } from './syncRules';

export type SheetKind = 'computer' | 'phone';

export interface PairingSheet {
  kind: SheetKind;
  seq: number;
  offer: SyncPairing | null;
  error: string | null;
  /** The status object when the sheet opened: only later ones count. */
  openedWith: SyncStatus | null;
  trusted: boolean;
}

const log = (what: string) => (error: unknown) => console.error(`[SyncTab] ${what} failed:`, error);

/**
 * What the sheet shows: the status's pairing once trusted, else the offer it
 * received. The phone's QR code comes only with the offer (the status that
 * every window can read leaves the invitation out), so a trusted status
 * still showing it borrows the offer's picture.
 */
export function sheetPairing(sheet: PairingSheet, status: SyncStatus): SyncPairing {
  if (!sheet.trusted) return sheet.offer ?? { phase: 'connecting' };
  if (status.pairing.phase === 'showingQr' && sheet.offer?.phase === 'showingQr') return { ...status.pairing, qrSvg: sheet.offer.qrSvg };
  return status.pairing;
}

export function usePairingSheet(sync: Bridge['sync'], status: SyncStatus) {
  const queue = useRef(serialQueue());
  const seq = useRef(0);
  const [sheet, setSheet] = useState<PairingSheet | null>(null);
  const latest = useRef({ sheet, status });
  latest.current = { sheet, status };

  // A non-final pairing seen after the sheet opened makes the status the one to follow.
  useEffect(() => {
    if (!sheet || sheet.trusted || status === sheet.openedWith || isFinalPhase(status.pairing.phase)) return;
    setSheet({ ...sheet, trusted: true });
  }, [sheet, status]);

  const cancel = () => void queue.current.run(() => sync.cancelPairing()).catch(log('cancelling the pairing'));

  const start = (kind: SheetKind) => {
    const mine = ++seq.current;
    setSheet({ kind, seq: mine, offer: null, error: null, openedWith: latest.current.status, trusted: false });
    queue.current
      .run(async () => {
        const offer = await (kind === 'phone' ? sync.startPhonePairing() : sync.startPairing());
        // An offer for a sheet closed or reopened meanwhile is withdrawn
        // before the next start on the queue runs.
        if (mine !== seq.current) await sync.cancelPairing().catch(log('cancelling a stale offer'));
        return offer;
      })
      .then(
        (offer) => {
          if (mine !== seq.current) return;
          const o = (offer ?? {}) as Record<string, unknown>;
          const pairing: SyncPairing =
            kind === 'phone'
              ? { phase: 'showingQr', qrSvg: typeof o.qrSvg === 'string' ? o.qrSvg : '' }
              : { phase: 'offering', label: String(o.label ?? ''), code: String(o.code ?? '') };
          setSheet((s) => (s && s.seq === mine ? { ...s, offer: pairing } : s));
        },
        (error: unknown) => {
          if (mine !== seq.current) return;
          setSheet((s) => (s && s.seq === mine ? { ...s, error: syncErrorText(error) } : s));
        },
      );
  };

  /** Closes the open sheet, cancelling a pairing that is still under way. */
  const close = () => {
    const { sheet: open, status: now } = latest.current;
    seq.current++;
    setSheet(null);
    if (open && !open.error && !isFinalPhase(sheetPairing(open, now).phase) && (open.offer || open.trusted)) cancel();
  };

  // Leaving the tab with a sheet open closes it the same way.
  const closeRef = useRef(close);
  closeRef.current = close;
  useEffect(() => () => closeRef.current(), []);

  return { sheet, open: start, retry: () => sheet && start(sheet.kind), close };
}
