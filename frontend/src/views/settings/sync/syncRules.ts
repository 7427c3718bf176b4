// The Sync tab's rules: reading the status view, the status line, the
// device rows and their removal question, and the pairing code as entered.
//
//   formatPairingCode('ab12 cd34-567890') // 'AB12-CD34-567-890'
//   parsePairingCode('AB12-CD34-567-890') // { label: 'AB12CD34', code: '567890' }

export interface SyncDevice {
  id: string;
  name: string | null;
  kind: string;
  isThisDevice: boolean;
  addedBy: string | null;
  addedByName: string | null;
  finishingSetup: boolean;
}

export interface SyncPairing {
  phase: string;
  label?: string;
  code?: string;
  qrSvg?: string; // the phone offer's, never the status's
  other?: string;
  fingerprint?: string;
  message?: string;
}

export interface SyncStatus {
  state: string;
  deviceName: string;
  problem: string | null;
  problems: string[];
  notices: string[];
  sending: { count: number; to: string } | null;
  receivingFrom: string | null;
  waitingOn: string | null;
  devices: SyncDevice[];
  pairing: SyncPairing;
}

const record = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : null);
const text = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string' && s !== '') : []);

function readPairing(v: unknown): SyncPairing {
  const r = record(v);
  const pairing: SyncPairing = { phase: text(r?.phase) ?? 'idle' };
  // The status never carries the phone invitation: its QR code comes with the offer alone.
  for (const key of ['label', 'code', 'other', 'fingerprint', 'message'] as const) {
    const value = text(r?.[key]);
    if (value !== null) pairing[key] = value;
  }
  return pairing;
}

export function readSyncStatus(value: unknown): SyncStatus | null {
  const r = record(value);
  const state = text(r?.state);
  if (!r || !state) return null;
  const sending = record(r.sending);
  const count = typeof sending?.count === 'number' ? sending.count : null;
  return {
    state,
    deviceName: text(r.deviceName) ?? '',
    problem: text(r.problem),
    problems: texts(r.problems),
    notices: texts(r.notices),
    sending: sending && count !== null && count > 0 ? { count, to: text(sending.to) ?? '' } : null,
    receivingFrom: text(r.receivingFrom),
    waitingOn: text(r.waitingOn),
    devices: (Array.isArray(r.devices) ? r.devices : []).flatMap((d) => {
      const dr = record(d);
      const id = text(dr?.id);
      if (!dr || !id) return [];
      return [
        {
          id,
          name: text(dr.name),
          kind: text(dr.kind) ?? '',
          isThisDevice: dr.isThisDevice === true,
          addedBy: text(dr.addedBy),
          addedByName: text(dr.addedByName),
          finishingSetup: dr.finishingSetup === true,
        },
      ];
    }),
    pairing: readPairing(r.pairing),
  };
}

export const SYNC_FAILED = 'Something went wrong with sync. Try again.';

/** A failed sync command's text: its sentence, or the general one. */
export function syncErrorText(error: unknown): string {
  if (typeof error === 'string') return error.trim() ? error : SYNC_FAILED;
  const message = record(error)?.message;
  return typeof message === 'string' && message.trim() ? message : SYNC_FAILED;
}

export const isOff = (s: SyncStatus): boolean => s.state === 'off' || s.state === 'disabled';

const FINAL_PHASES = new Set(['idle', 'done', 'failed']);
export const isFinalPhase = (phase: string): boolean => FINAL_PHASES.has(phase);

/** The status row's label. */
export function statusLabel(s: SyncStatus): string {
  if (s.problem) return s.problem;
  if (s.state !== 'finishingSetup') {
    if (s.sending) return `Sending ${s.sending.count} ${s.sending.count === 1 ? 'meeting' : 'meetings'} to ${s.sending.to}`;
    if (s.receivingFrom) return `Receiving meetings from ${s.receivingFrom}`;
  }
  switch (s.state) {
    case 'syncing':
      return 'Syncing';
    case 'waiting':
      return s.waitingOn ? `Waiting for meetings from ${s.waitingOn}` : 'Syncing';
    case 'finishingSetup':
      return 'Finishing setup';
    case 'error':
    case 'stopped':
      return "Sync isn't working right now.";
    default:
      return 'Up to date';
  }
}

/** The other problems, listed under the label. */
export const otherProblems = (s: SyncStatus): string[] => s.problems.filter((p) => p !== s.problem);

export const isPhone = (d: SyncDevice): boolean => d.kind === 'phone';

export function deviceLabel(d: SyncDevice): string {
  return d.name ?? (isPhone(d) ? 'Your phone' : 'Another computer');
}

export function deviceHint(d: SyncDevice): string | null {
  if (d.isThisDevice) return 'This computer';
  if (d.finishingSetup) return d.addedByName ? `Finishing setup, added by ${d.addedByName}` : 'Finishing setup';
  return d.addedByName ? `Added by ${d.addedByName}` : null;
}

/** The devices this one added, which its removal question offers to remove too (never this computer). */
export function addedByDevice(d: SyncDevice, devices: readonly SyncDevice[]): SyncDevice[] {
  return devices.filter((other) => other.addedBy === d.id && other.id !== d.id && !other.isThisDevice);
}

export function removeQuestion(d: SyncDevice): { title: string; body: string } {
  return {
    title: `Remove ${deviceLabel(d)}?`,
    body: isPhone(d)
      ? 'Removing a phone stops new recordings arriving from it.'
      : 'Removing a computer stops new meetings reaching it. It keeps what it already has.',
  };
}

const GROUPS = [4, 4, 3, 3];
const CODE_LENGTH = 14;

/** The code field's text: letters and digits only, upper case, at most 14, in groups of 4, 4, 3 and 3. */
export function formatPairingCode(input: string): string {
  const chars = input.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, CODE_LENGTH);
  const parts: string[] = [];
  let at = 0;
  for (const size of GROUPS) {
    if (at >= chars.length) break;
    parts.push(chars.slice(at, at + size));
    at += size;
  }
  return parts.join('-');
}

export const PAIRING_CODE_PLACEHOLDER = 'XXXX-XXXX-XXX-XXX';

/** The label and code of an entered pairing code, or null when it is not a valid one. */
export function parsePairingCode(input: string): { label: string; code: string } | null {
  const compact = input.replace(/[\s-]/g, '').toUpperCase();
  return /^[A-Z0-9]{8}[0-9]{6}$/.test(compact) ? { label: compact.slice(0, 8), code: compact.slice(8) } : null;
}

/** An offer as the sheet shows it: the label, "-", the code. */
export const offerText = (label: string, code: string): string => `${label}-${code}`;
