// The Speakers tab: how voices are matched to known people, and which audio
// channels are locked to a person.
import { SegmentedControl, Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { choiceOf } from '../general/appearance';
import type { TabProps } from '../tabProps';
import { locksSystemChannel, MIC_LOCK_MODES, SUGGESTION_MODES, systemLockPartial } from '../transcription/speakers';

export function SpeakersTab({ settings, update }: TabProps) {
  const suggestions = SUGGESTION_MODES.find((m) => m.value === choiceOf(SUGGESTION_MODES, settings.knownSpeakerSuggestions))!;
  return (
    <div>
      <SettingsSection title="Speaker recognition">
        <SettingsRow
          label="Match speakers from past meetings"
          hint={suggestions.hint}
          control={
            <SegmentedControl
              value={suggestions.value}
              options={SUGGESTION_MODES}
              onChange={(value) => update({ knownSpeakerSuggestions: value })}
            />
          }
        />
        <SettingsRow
          label="Lock the microphone channel"
          hint="Attributes every voice on the mic to you."
          control={
            <SegmentedControl
              value={choiceOf(MIC_LOCK_MODES, settings.assumeMeOnMic)}
              options={MIC_LOCK_MODES}
              onChange={(value) => update({ assumeMeOnMic: value })}
            />
          }
        />
        <SettingsRow
          label="Lock the system audio channel"
          hint="When a scheduled meeting starts with only one participant, system audio is attributed to them and their voice is learned."
          control={
            <Switch
              checked={locksSystemChannel(settings.autoLockSystemMaxParticipants)}
              onChange={(on) => update(systemLockPartial(on))}
              aria-label="Lock the system audio channel"
            />
          }
        />
      </SettingsSection>
    </div>
  );
}
