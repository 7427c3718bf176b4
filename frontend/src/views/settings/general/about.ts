// The About tab's rules: the update preferences as one object that each
// toggle rewrites whole, the environment badge, and the "Check now" states.
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

export interface UpdaterPrefs {
  autoCheck: boolean;
  autoDownload: boolean;
}

/** The document's `updater`, both on when it has none. */
export function readUpdater(settings: Settings): UpdaterPrefs {
  const u = isRecord(settings.updater) ? settings.updater : {};
  return { autoCheck: u.autoCheck !== false, autoDownload: u.autoDownload !== false };
}

/** The whole object with one field changed. */
export const updaterPartial = (current: UpdaterPrefs, field: keyof UpdaterPrefs, on: boolean): Settings => ({
  updater: { ...current, [field]: on },
});

/** The badge beside the version: any environment but "production" (or none). */
export const environmentBadge = (environment: string | null): string | null =>
  environment && environment !== 'production' ? environment : null;

export type CheckState = 'idle' | 'checking' | 'settled';
export const CHECK_SETTLE_MS = 2_500;
export const CHECK_HINT_MS = 6_000;
export const CHECK_SETTLED_HINT = "If there's an update, you'll see it at the top of the window.";
