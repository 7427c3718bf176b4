// What every settings tab is given: the whole settings document and the one
// update path. A control never changes its own copy: the new value shows when
// `settings:changed` brings the document back.
import type { Settings } from '../../stores/settingsStore';

export interface TabProps {
  settings: Settings;
  /** Sends `settings_set` with a partial document: only the keys that change. */
  update(partial: Settings): void;
  /** Sends `settings_reset`. */
  reset(): void;
}
