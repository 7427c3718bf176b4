// The boot sequence: which mode the main window shows, what the first render
// waits for, and when the program may show the main window.
//
// The main window asks for its mode, starts the stores, and renders once the
// boot payload has seeded the cache and the playback tokens are seeded (each
// at most 3 s). The application switch then waits for the first view's data
// (or 800 ms) before the window is shown; the onboarding has nothing to wait
// for. If the mode cannot be read the page boots as the application, so the
// window always appears.
//
//   const mode = await readBootMode(channel, report);
//   await showMainWindow({ mode, firstViewReady, invoke, wait, afterShown });
import type { Channel } from '../ipc/transport';
import type { Reporter } from './errors';

export type BootMode = 'app' | 'onboarding';

export interface Boot {
  mode: BootMode;
  /** The program's first data, or null when there were none. */
  payload: unknown;
}

export const FIRST_VIEW_WAIT_MS = 800;
export const SEEDING_WAIT_MS = 3000;
export const PRELOAD_AGAIN_MS = 500;

export type Wait = (ms: number) => Promise<void>;
export const realWait: Wait = (ms) => new Promise((done) => setTimeout(done, ms));

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The boot mode; a failed question is reported and boots the application. */
export async function readBootMode(channel: Pick<Channel, 'invoke'>, report: Reporter): Promise<BootMode> {
  try {
    return (await channel.invoke('boot_get_mode')) === 'onboarding' ? 'onboarding' : 'app';
  } catch (error) {
    console.error('[main] boot_get_mode failed:', error);
    report({ message: `boot_get_mode failed: ${errorText(error)}`, source: 'rejection' });
    return 'app';
  }
}

/** Resolves when `work` settles or after `ms`, whichever comes first; never rejects. */
export function atMost(work: Promise<unknown>, ms: number, wait: Wait = realWait): Promise<void> {
  return Promise.race([work.then(() => {}, () => {}), wait(ms)]);
}

/** A one-shot promise that the first view resolves once its first data are shown. */
export interface FirstViewSignal {
  promise: Promise<void>;
  resolve(): void;
}

export function createFirstViewSignal(): FirstViewSignal {
  let resolve: () => void = () => {};
  const promise = new Promise<void>((done) => {
    resolve = done;
  });
  return { promise, resolve: () => resolve() };
}

export interface StartMainDeps {
  channel: Pick<Channel, 'invoke'>;
  report: Reporter;
  /** Loads the onboarding view's chunk (failures are ignored). */
  loadOnboarding: () => Promise<unknown>;
  /** Starts the stores and listeners of the page. */
  startStores: () => void;
  /** Prefetches the sync availability. */
  prefetchSync: () => void;
  /** The playback token seeding. */
  seedTokens: () => Promise<unknown>;
  /** Asks for the boot payload and seeds the cache; resolves with the payload or null. */
  seedPayload: () => Promise<unknown>;
  wait?: Wait;
}

/** The main window's start, up to the first render. */
export async function startMainWindow(deps: StartMainDeps): Promise<Boot> {
  const wait = deps.wait ?? realWait;
  const mode = await readBootMode(deps.channel, deps.report);
  if (mode === 'onboarding') await deps.loadOnboarding().catch(() => {});
  deps.startStores();
  deps.prefetchSync();
  let payload: unknown = null;
  // A payload that never comes must not keep the window hidden: it is bounded
  // like the token seeding.
  const seeding = deps.seedPayload().then(
    (value) => {
      payload = value ?? null;
    },
    () => {},
  );
  await Promise.all([atMost(deps.seedTokens(), SEEDING_WAIT_MS, wait), atMost(seeding, SEEDING_WAIT_MS, wait)]);
  return { mode, payload };
}

export interface ShowDeps {
  mode: BootMode;
  firstViewReady: Promise<void>;
  invoke: Channel['invoke'];
  wait?: Wait;
  /** Runs once the program was asked to show the window (whether or not it succeeded). */
  afterShown?: () => void;
}

/** Shows the main window once: the application waits for its first view (at most 800 ms). */
export async function showMainWindow(deps: ShowDeps): Promise<void> {
  const wait = deps.wait ?? realWait;
  if (deps.mode === 'app') await atMost(deps.firstViewReady, FIRST_VIEW_WAIT_MS, wait);
  try {
    await deps.invoke('boot_show_window');
  } catch (error) {
    console.error('[App] boot_show_window failed:', error);
  }
  deps.afterShown?.();
}
