// The settings tabs in their fixed order, with what makes each one appear:
// a build feature, then a condition on the settings document or on whether
// sync is offered on this machine.
//
//   const tabs = visibleTabs(settings, syncAvailable);
//   const lines = dividersAfter(tabs);
import { FEATURES } from '../../boot/features';
import { SETTINGS_TABS } from '../../stores/navigationStore';
import type { Settings } from '../../stores/settingsStore';

export type SettingsTab = (typeof SETTINGS_TABS)[number];

export interface TabFacts {
  settings: Settings;
  syncAvailable: boolean;
}

interface TabRule {
  available: boolean;
  shown?: (facts: TabFacts) => boolean;
  /** The tab draws its own heading. */
  ownHeading?: boolean;
}

const experimental = (s: Settings): Record<string, unknown> =>
  typeof s.experimental === 'object' && s.experimental !== null ? (s.experimental as Record<string, unknown>) : {};

const RULES: Record<SettingsTab, TabRule> = {
  General: { available: true },
  'Recording behaviour': { available: true },
  'Meeting apps': { available: true, ownHeading: true },
  Notifications: { available: true },
  Transcription: { available: true },
  Speakers: { available: true },
  LLMs: { available: true },
  Summaries: { available: true },
  Dictation: { available: FEATURES.dictation },
  Calendar: { available: FEATURES.googleCalendar || FEATURES.microsoftCalendar },
  Exports: { available: true },
  MCP: { available: true },
  Assistant: { available: FEATURES.agent, shown: (f) => experimental(f.settings).assistant === true },
  Sync: { available: FEATURES.sync, shown: (f) => f.syncAvailable },
  Experimental: { available: true },
  About: { available: true },
  Help: { available: true },
};

export function isSettingsTab(name: unknown): name is SettingsTab {
  return typeof name === 'string' && (SETTINGS_TABS as readonly string[]).includes(name);
}

export function visibleTabs(facts: TabFacts): SettingsTab[] {
  return SETTINGS_TABS.filter((t) => RULES[t].available && (RULES[t].shown?.(facts) ?? true));
}

/** The tab whose content shows: the asked one when it is visible, else General. */
export function shownTab(asked: string | undefined, visible: readonly SettingsTab[]): SettingsTab {
  return isSettingsTab(asked) && visible.includes(asked) ? asked : 'General';
}

/**
 * The tabs followed by a divider: Dictation, and the last visible of MCP,
 * Assistant and Sync, which splits the list into its three groups.
 */
export function dividersAfter(visible: readonly SettingsTab[]): Set<SettingsTab> {
  const lines = new Set<SettingsTab>();
  if (visible.includes('Dictation')) lines.add('Dictation');
  const closing = (['Sync', 'Assistant', 'MCP'] as const).find((t) => visible.includes(t));
  if (closing) lines.add(closing);
  return lines;
}

export function tabHeading(tab: SettingsTab): string | null {
  if (RULES[tab].ownHeading) return null;
  return tab === 'General' ? 'General settings' : tab;
}
