// Whether dictation clean-up runs on a profile of some kind: globally, or for
// one application, whose unset fields take the global ones.
//
//   cleanupUsesProfile(settings, (id) => isLocal(profiles, id))
import { isRecord, str } from '../../stores/backend';
import type { Settings } from '../../stores/settingsStore';

/** True when clean-up is on, globally or for some application, with a profile `matches` accepts. */
export function cleanupUsesProfile(settings: Settings, matches: (profileId: string | null) => boolean): boolean {
  const cleanupOn = settings.dictationCleanupEnabled === true;
  const cleanupProfile = str(settings.dictationCleanupProfileId);
  if (cleanupOn && matches(cleanupProfile)) return true;
  const overrides = Array.isArray(settings.dictationAppOverrides) ? settings.dictationAppOverrides.filter(isRecord) : [];
  return overrides.some((o) => {
    const on = typeof o.cleanupEnabled === 'boolean' ? o.cleanupEnabled : cleanupOn;
    const profile = str(o.cleanupProfileId) ?? cleanupProfile;
    return on && matches(profile);
  });
}
