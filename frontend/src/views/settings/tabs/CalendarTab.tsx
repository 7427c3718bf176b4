// The Calendar tab of the settings view: calendar accounts and their
// calendars, and, once one is connected, how recordings link to events,
// which events show, the user's own addresses and the attendees never
// imported.
import { SettingsRow, SettingsSection, SpeakerEmailsField } from '../../../components/settings';
import { Switch } from '../../../components/shared';
import { useUserSpeakerStore } from '../../meeting/speakers/stores';
import { AccountsSection } from '../calendar/AccountsSection';
import { ExcludedAttendeesSection } from '../calendar/ExcludedAttendeesSection';
import { useCalendarConnections } from '../calendar/useCalendarConnections';
import { VisibilitySection } from '../calendar/VisibilitySection';
import type { TabProps } from '../tabProps';

function YourEmailsSection() {
  const me = useUserSpeakerStore((s) => s.userSpeaker);
  return (
    <SettingsSection
      title="Your email addresses"
      hint="We use these to recognise you in meeting attendee lists. Add the addresses people use when inviting you."
    >
      <div className="px-4 py-3">
        {me ? (
          <SpeakerEmailsField speakerId={me.id} label={me.label ?? ''} addHint={null} />
        ) : (
          <p className="text-sm text-ink-3">
            Add your name on the People page first — vorma needs to know who you are before it can link your calendar invites to you.
          </p>
        )}
      </div>
    </SettingsSection>
  );
}

export function CalendarTab({ settings, update }: TabProps) {
  const { connections, loadError, sources, refresh, reload } = useCalendarConnections();
  const connected = (connections?.length ?? 0) > 0;
  return (
    <div data-testid="calendar-tab">
      <AccountsSection connections={connections} loadError={loadError} refresh={refresh} reload={reload} />
      {connected && (
        <>
          <SettingsSection title="Recordings">
            <SettingsRow
              label="Link to calendar events"
              hint="A new recording adopts the title and attendees of a nearby event. Turn off to keep recordings separate."
              control={
                <Switch
                  aria-label="Link to calendar events"
                  checked={settings.autoLinkRecordingsToMeetings !== false}
                  onChange={(autoLinkRecordingsToMeetings) => update({ autoLinkRecordingsToMeetings })}
                />
              }
            />
          </SettingsSection>
          <VisibilitySection settings={settings} update={update} sources={sources} />
          <YourEmailsSection />
          <ExcludedAttendeesSection settings={settings} update={update} />
        </>
      )}
    </div>
  );
}
