// Which window this page is, from its page parameters, and what each kind of
// window sets up: the bridge, the stores, the boot handshake, a transparent
// page.
//
//   const page = readPage(location.search);
//   if (page.traits.bootHandshake) ...
export type WindowKind =
  | 'main'
  | 'notification'
  | 'dictation'
  | 'agent'
  | 'ear'
  | 'onboarding-preview'
  /** An unknown `window` value: a secondary window that mounts the main tree. */
  | 'other';

export interface WindowTraits {
  installsBridge: boolean;
  /** Stores and listeners start at once (the main window starts them once the boot mode is known). */
  startsStoresAtOnce: boolean;
  startsStores: boolean;
  bootHandshake: boolean;
  transparent: boolean;
  /** Waits for the playback token seeding before the first render. */
  awaitsTokenSeeding: boolean;
  /** Follows the interface scale setting. */
  scales: boolean;
}

export interface Page {
  kind: WindowKind;
  /** The raw `window` parameter, null when absent. */
  window: string | null;
  slot: number | null;
  captureId: string | null;
  monitorId: string | null;
  traits: WindowTraits;
}

const KNOWN: ReadonlySet<string> = new Set(['notification', 'dictation', 'agent', 'ear', 'onboarding-preview']);

export function windowKind(value: string | null): WindowKind {
  if (value === null || value === '') return 'main';
  return KNOWN.has(value) ? (value as WindowKind) : 'other';
}

export function traitsOf(kind: WindowKind): WindowTraits {
  const transparent = kind === 'notification' || kind === 'dictation' || kind === 'agent' || kind === 'ear';
  const preview = kind === 'onboarding-preview';
  return {
    installsBridge: !preview,
    startsStoresAtOnce: !preview && kind !== 'main',
    startsStores: !preview,
    bootHandshake: kind === 'main',
    transparent,
    awaitsTokenSeeding: !preview && !transparent,
    scales: kind !== 'notification' && kind !== 'dictation',
  };
}

export function readPage(search: string): Page {
  const params = new URLSearchParams(search);
  const win = params.get('window');
  const kind = windowKind(win);
  const slotText = params.get('slot');
  const slot = slotText !== null && /^\d+$/.test(slotText) ? Number(slotText) : null;
  return {
    kind,
    window: win,
    slot,
    captureId: params.get('captureId'),
    monitorId: params.get('monitorId'),
    traits: traitsOf(kind),
  };
}
