// The Transcription tab: the recognition option, the vocabulary and what
// counts as speech.
import { Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection, SettingsStackedRow } from '../../../components/settings';
import type { TabProps } from '../tabProps';
import { LanguageSection } from '../transcription/LanguageSection';
import { ignoresQuietAudio, quietAudioPartial } from '../transcription/quietAudio';
import { VocabularyField } from '../transcription/VocabularyField';

export function TranscriptionTab({ settings, update }: TabProps) {
  const boost = settings.vocabularyBoostEnabled === true;
  const toggle = (key: string, label: string, hint: string, dependsOnBoost = false) => (
    <SettingsRow
      label={label}
      hint={hint}
      muted={dependsOnBoost && !boost}
      control={
        <Switch
          checked={settings[key] === true}
          disabled={dependsOnBoost && !boost}
          onChange={(on) => update({ [key]: on })}
          aria-label={label}
        />
      }
    />
  );
  return (
    <div>
      <LanguageSection settings={settings} update={update} />
      <SettingsSection
        title="Vocabulary"
        hint="Words and phrases the transcriber should listen for more carefully - useful for proper nouns, brand names, and domain terms it wouldn't otherwise expect."
        testId="settings-vocabulary"
      >
        {toggle(
          'vocabularyBoostEnabled',
          'Enable vocabulary boost',
          'Turning this off can make transcription slightly faster. Takes effect from your next meeting.',
        )}
        {toggle(
          'speakerNameBoostEnabled',
          'Boost names of people in your meetings',
          'Adds their names to your vocabulary while the meeting runs, so the transcriber is more likely to spell them right. Takes effect immediately.',
          true,
        )}
        {toggle(
          'dictationVocabularyBoostEnabled',
          'Use your vocabulary when dictating',
          'Applies the same words and phrases to dictation. Takes effect from your next dictation.',
          true,
        )}
        <SettingsStackedRow>
          <VocabularyField disabled={!boost} />
        </SettingsStackedRow>
      </SettingsSection>
      <SettingsSection title="Sensitivity" hint="What counts as speech worth transcribing." testId="settings-sensitivity">
        <SettingsRow
          label="Ignore very quiet audio"
          hint="Skips very quiet sounds picked up by your microphone - voices from another room, TV bleed - even when they resemble speech. System audio is not affected. Turn this on if faint background voices show up in your transcripts. Takes effect from your next meeting."
          control={
            <Switch
              checked={ignoresQuietAudio(settings.vadMinRms)}
              onChange={(on) => update(quietAudioPartial(on))}
              aria-label="Ignore very quiet audio"
            />
          }
        />
      </SettingsSection>
    </div>
  );
}
