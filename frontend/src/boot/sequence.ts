// The boot sequence of the main page: which mode to show, and when to let the
// program show the window. The application waits for its first data (or
// 800 ms, whichever comes first) so the window opens on a filled screen; the
// onboarding has nothing to wait for.
//
//   const boot = await resolveBoot(channel, report);
import type { Channel } from '../ipc/transport';
import type { Reporter } from './errors';

export type BootMode = 'app' | 'onboarding';

export interface Boot {
  mode: BootMode;
  /** The program's first data, or null when it did not come in time. */
  payload: unknown;
}

export const FIRST_DATA_WAIT_MS = 800;

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function resolveBoot(
  channel: Channel,
  report: Reporter,
  wait: (ms: number) => Promise<void> = (ms) => new Promise((done) => setTimeout(done, ms)),
): Promise<Boot> {
  let mode: BootMode = 'app';
  try {
    mode = (await channel.invoke('boot_get_mode')) === 'onboarding' ? 'onboarding' : 'app';
  } catch (error) {
    // Without an answer the page boots as the application; the window must
    // still appear.
    report({ message: `boot_get_mode failed: ${errorText(error)}`, source: 'rejection' });
  }
  if (mode === 'onboarding') return { mode, payload: null };
  const payload = await Promise.race([
    channel.invoke('boot_payload').catch(() => null),
    wait(FIRST_DATA_WAIT_MS).then(() => null),
  ]);
  return { mode, payload };
}
