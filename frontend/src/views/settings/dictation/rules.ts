// The Dictation tab's rules: the microphone hint, the history choices, the
// replacements' comparison and the per-app overrides' three-state choices and
// which running apps may still be added.
//
//   tristateOf(null)  // "default"
import { isRecord, str } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

/** A microphone as the hint needs it. */
interface InputDevice {
  deviceUid: string;
}

export const MIC_HINT = 'Which microphone dictation records from. Defaults to the microphone you record meetings with (Settings → General).';
export const MIC_MISSING_HINT =
  "Your selected dictation microphone isn't in this list. Turn on 'Show all audio devices' in General to see it, or pick a different device. Dictation still uses the saved selection when the device is connected.";

/** The microphone row's hint: a saved device missing from a filtered, non-empty list is explained. */
export function micHint(showAll: boolean, saved: string | null, devices: readonly InputDevice[]): string {
  const missing = !showAll && saved !== null && devices.length > 0 && !devices.some((d) => d.deviceUid === saved);
  return missing ? MIC_MISSING_HINT : MIC_HINT;
}

export const RETENTION_OPTIONS = [
  { value: '', label: 'Never' },
  { value: '7', label: '7 days' },
  { value: '30', label: '30 days' },
  { value: '90', label: '90 days' },
  { value: '365', label: '1 year' },
] as const;

export const retentionValue = (days: unknown) => (typeof days === 'number' ? String(days) : '');
export const retentionWrite = (value: string) => ({ dictationRetentionDays: value === '' ? null : Number(value) });

export interface Replacement {
  from: string;
  to: string;
}

export function readReplacements(settings: Settings): Replacement[] {
  const list = Array.isArray(settings.dictationReplacements) ? settings.dictationReplacements.filter(isRecord) : [];
  return list.map((r) => ({ from: str(r.from) ?? '', to: str(r.to) ?? '' }));
}

/** Pair by pair, in order. */
export function sameReplacements(a: readonly Replacement[], b: readonly Replacement[]): boolean {
  return a.length === b.length && a.every((r, i) => r.from === b[i]!.from && r.to === b[i]!.to);
}

export type Tristate = 'default' | 'on' | 'off';

export const TRISTATE_OPTIONS: readonly { value: Tristate; label: string }[] = [
  { value: 'default', label: 'Default' },
  { value: 'on', label: 'On' },
  { value: 'off', label: 'Off' },
];

export const tristateOf = (v: boolean | null): Tristate => (v === null ? 'default' : v ? 'on' : 'off');
export const tristateValue = (t: Tristate): boolean | null => (t === 'default' ? null : t === 'on');

export interface OverrideApp {
  appId: string;
  appName: string;
}

export interface OverrideChoices {
  cleanupEnabled: boolean | null;
  cleanupProfileId: string | null;
  cleanupPromptId: string | null;
  autoPaste: boolean | null;
}

export interface DictationOverride extends OverrideChoices {
  id: string;
  apps: OverrideApp[];
}

export const DEFAULT_CHOICES: OverrideChoices = { cleanupEnabled: null, cleanupProfileId: null, cleanupPromptId: null, autoPaste: null };

const bool = (v: unknown) => (typeof v === 'boolean' ? v : null);

export function readApps(value: unknown): OverrideApp[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).flatMap((a) => {
    const appId = str(a.appId);
    return appId ? [{ appId, appName: str(a.appName) ?? appId }] : [];
  });
}

export function readOverrides(settings: Settings): DictationOverride[] {
  const list = Array.isArray(settings.dictationAppOverrides) ? settings.dictationAppOverrides.filter(isRecord) : [];
  return list.map((o) => ({
    id: str(o.id) ?? '',
    apps: readApps(o.apps),
    cleanupEnabled: bool(o.cleanupEnabled),
    cleanupProfileId: str(o.cleanupProfileId),
    cleanupPromptId: str(o.cleanupPromptId),
    autoPaste: bool(o.autoPaste),
  }));
}

/**
 * The running apps the search offers: in no existing override, not chosen
 * yet, and named with the query in it (letter case aside).
 */
export function appsToOffer(
  running: readonly OverrideApp[],
  overrides: readonly DictationOverride[],
  chosen: readonly OverrideApp[],
  query: string,
): OverrideApp[] {
  const taken = new Set([...overrides.flatMap((o) => o.apps.map((a) => a.appId)), ...chosen.map((a) => a.appId)]);
  const q = query.trim().toLowerCase();
  return running.filter((a) => !taken.has(a.appId) && a.appName.toLowerCase().includes(q));
}

/** What the search list says when it offers nothing. */
export const noAppsText = (query: string) => (query.trim() ? 'No matching apps.' : 'No apps available to add.');
