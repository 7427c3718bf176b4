// The "Visibility" section: how far ahead Upcoming looks, whether events
// without a join link count, and which conferencing sources are shown.
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { Select, Switch } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { sourceName, toggleSource, UPCOMING_WINDOWS, upcomingWindowOf } from './calendarRules';

interface CalendarDocument {
  upcomingWindow?: unknown;
  visibility?: { hideWithoutConferencingLink?: unknown; conferencingSources?: unknown };
}

export const calendarOf = (settings: Settings): CalendarDocument =>
  typeof settings.calendar === 'object' && settings.calendar !== null ? (settings.calendar as CalendarDocument) : {};

export interface VisibilitySectionProps {
  settings: Settings;
  update(partial: Settings): void;
  /** The conferencing source ids the back end knows. */
  sources: readonly string[];
}

export function VisibilitySection({ settings, update, sources }: VisibilitySectionProps) {
  const calendar = calendarOf(settings);
  const visibility = calendar.visibility ?? {};
  const hideUnlinked = visibility.hideWithoutConferencingLink !== false;
  const chosen = Array.isArray(visibility.conferencingSources)
    ? visibility.conferencingSources.filter((s): s is string => typeof s === 'string')
    : null;
  const setVisibility = (partial: Record<string, unknown>) => update({ calendar: { visibility: partial } });

  return (
    <SettingsSection title="Visibility" hint="Choose how much of your calendar appears in Upcoming, and hide events that don't feel like meetings.">
      <SettingsRow
        label="Show events for"
        control={
          <Select
            aria-label="Show events for"
            value={upcomingWindowOf(calendar.upcomingWindow)}
            options={UPCOMING_WINDOWS}
            onChange={(upcomingWindow) => update({ calendar: { upcomingWindow } })}
          />
        }
      />
      <SettingsRow
        label="Ignore events without a conferencing link"
        hint="vorma won't show them, remind you about them or link recordings to them."
        control={
          <Switch
            aria-label="Ignore events without a conferencing link"
            checked={hideUnlinked}
            onChange={(hideWithoutConferencingLink) => setVisibility({ hideWithoutConferencingLink })}
          />
        }
      />
      {sources.length > 0 && (
        <>
          <SettingsRow
            label="Restrict by conferencing source"
            hint="Only show events whose join link is from the providers you pick. Events without a link are unaffected by this rule."
            control={
              <Switch
                aria-label="Restrict by conferencing source"
                checked={chosen !== null}
                onChange={(on) => setVisibility({ conferencingSources: on ? [...sources] : null })}
              />
            }
          />
          {chosen !== null &&
            sources.map((id) => (
              <SettingsRow
                key={id}
                nested
                label={`Show ${sourceName(id)} events`}
                control={
                  <Switch
                    aria-label={`Show ${sourceName(id)} events`}
                    checked={chosen.includes(id)}
                    onChange={(on) => setVisibility({ conferencingSources: toggleSource(chosen, sources, id, on) })}
                  />
                }
              />
            ))}
        </>
      )}
    </SettingsSection>
  );
}
