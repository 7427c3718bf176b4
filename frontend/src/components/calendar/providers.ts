// The calendar providers this build can connect, in the order they are
// offered, and the lookups the home view and the settings view share.
//
//   calendarIntegrationAvailable() // true when any provider is shown
//   providerLabel('microsoft')     // "Outlook"
import { FEATURES, type Feature } from '../../boot/features';
import { isMacPlatform } from '../shared/platform';

export interface CalendarProvider {
  kind: string;
  label: string;
  addAccountLabel: string;
  experimental: boolean;
  flag: Feature;
}

export const CALENDAR_PROVIDERS: readonly CalendarProvider[] = [
  { kind: 'google', label: 'Google', addAccountLabel: 'Add Google account', experimental: false, flag: 'googleCalendar' },
  { kind: 'microsoft', label: 'Outlook', addAccountLabel: 'Add Outlook account', experimental: true, flag: 'microsoftCalendar' },
];

/** The macOS system calendar: counted only there, behind its own flag. */
const SYSTEM_CALENDAR = { kind: 'eventKit', label: 'Apple', flag: 'calendarIntegration' as Feature };

export type FeatureFlags = Readonly<Record<Feature, boolean>>;

export interface CalendarEnvironment {
  features?: FeatureFlags;
  mac?: boolean;
}


/** The providers whose flag is on. */
export function shownProviders({ features = FEATURES }: CalendarEnvironment = {}): CalendarProvider[] {
  return CALENDAR_PROVIDERS.filter((p) => features[p.flag]);
}

export function isShownProvider(kind: string, env: CalendarEnvironment = {}): boolean {
  return shownProviders(env).some((p) => p.kind === kind);
}

export function isExperimentalProvider(kind: string): boolean {
  return CALENDAR_PROVIDERS.some((p) => p.kind === kind && p.experimental);
}

export function providerLabel(kind: string): string {
  if (kind === SYSTEM_CALENDAR.kind) return SYSTEM_CALENDAR.label;
  return CALENDAR_PROVIDERS.find((p) => p.kind === kind)?.label ?? kind;
}

/** Whether any calendar can be connected here: the macOS calendar, or a shown provider. */
export function calendarIntegrationAvailable({ features = FEATURES, mac = isMacPlatform() }: CalendarEnvironment = {}): boolean {
  const systemCalendar = mac && features[SYSTEM_CALENDAR.flag];
  return systemCalendar || shownProviders({ features }).length > 0;
}
