// The Dictation tab of the settings view: the hotkey, how dictation listens,
// pastes and tidies its text, spoken replacements, per-app overrides and how
// long the history is kept.
import { useMemo } from 'react';
import { useProviderAvailability } from '../../../components/llm/availability';
import { HotkeyField, SettingsRow, SettingsSection, hotkeyConflicts } from '../../../components/settings';
import { Select, Switch } from '../../../components/shared';
import { isRecord, str } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { DictationMicRow } from '../dictation/DictationMicRow';
import { OverridesSection } from '../dictation/OverridesSection';
import { ReplacementsEditor } from '../dictation/ReplacementsEditor';
import { RETENTION_OPTIONS, retentionValue, retentionWrite } from '../dictation/rules';
import { readProfiles } from '../llms/profiles';
import { LlmLinkRow } from '../summaries/LlmLinkRow';
import { ProfileChoiceRow } from '../summaries/ProfileChoiceRow';
import { cleanupOnWrite } from '../summaries/profileChoice';
import { PromptList } from '../summaries/PromptList';
import type { TabProps } from '../tabProps';

const PANEL_MODES = [
  { value: 'full', label: 'Full' },
  { value: 'streamlined', label: 'Streamlined' },
] as const;

export function DictationTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const profiles = readProfiles(settings);
  const providers = useMemo(() => [...new Set(profiles.map((p) => p.provider))], [profiles.map((p) => p.provider).join(',')]);
  const availability = useProviderAvailability(providers);
  const flag = (key: string) => settings[key] === true;
  const llm = isRecord(settings.llm) ? settings.llm : {};
  const cleanupOn = flag('dictationCleanupEnabled');
  const cleanupProfileId = str(settings.dictationCleanupProfileId);
  const autoPaste = flag('dictationAutoPaste');

  const toggle = (key: string, label: string, hint: string, ariaLabel: string, disabled = false) => (
    <SettingsRow
      label={label}
      hint={hint}
      muted={disabled}
      control={<Switch checked={flag(key)} disabled={disabled} aria-label={ariaLabel} onChange={(on) => update({ [key]: on })} />}
    />
  );

  return (
    <>
      <SettingsSection>
        <SettingsRow
          label="Hotkey"
          hint="A global shortcut that starts and stops dictation, including while you're recording a meeting."
          control={
            <HotkeyField
              action="dictation"
              aria-label="Dictation hotkey"
              value={str(settings.dictationHotkey)}
              onChange={(dictationHotkey) => update({ dictationHotkey })}
              conflicts={hotkeyConflicts(settings, 'dictation')}
            />
          }
        />
      </SettingsSection>
      <SettingsSection title="While dictating">
        <SettingsRow
          label="Appearance"
          hint="Full shows the live transcript as you speak. Streamlined hides it, showing just a listening indicator while it hears you."
          control={
            <Select
              aria-label="Appearance"
              value={settings.dictationPanelMode === 'streamlined' ? 'streamlined' : 'full'}
              options={PANEL_MODES}
              onChange={(dictationPanelMode) => update({ dictationPanelMode })}
            />
          }
        />
        <DictationMicRow settings={settings} update={update} />
        {toggle(
          'dictationSoundEnabled',
          'Play a sound',
          "A short tone when dictation starts and stops, so you know it's listening without watching the screen.",
          'Play a sound when dictation starts and stops',
        )}
        {toggle(
          'dictationMuteOutput',
          'Mute other audio',
          "Silence music, videos, and calls while you're dictating, then bring them back when you stop. Skipped while vorma is recording a meeting, so you can still hear the call.",
          'Mute other audio while dictating',
        )}
        {toggle(
          'dictationMuteMeetingMic',
          'Mute your mic in meetings while dictating',
          'When vorma is recording a meeting, your mic is muted in that recording while you dictate, just like pressing its mic button. People on the call still hear you.',
          'Mute your mic in meetings while dictating',
        )}
        {toggle(
          'dictationStickyTarget',
          'Refocus your last app',
          'Starting dictation brings the app you last dictated into back to the front. Requires pasting into the focused app.',
          'Refocus the app you last dictated into',
        )}
      </SettingsSection>
      <SettingsSection title="After dictating">
        {toggle(
          'dictationAutoPaste',
          'Paste into the focused app',
          autoPaste && flag('dictationRestoreClipboard')
            ? 'No extra keystroke. The transcript is saved to history, and your clipboard goes back to what you had copied.'
            : 'No extra keystroke. The transcript is still copied and saved to history.',
          'Auto-paste dictation into the focused app',
        )}
        {toggle(
          'dictationRestoreClipboard',
          'Restore your clipboard after pasting',
          autoPaste ? 'Puts back what you had copied once the dictation is pasted.' : 'Requires pasting into the focused app.',
          'Restore the clipboard after a dictation is pasted',
          !autoPaste,
        )}
      </SettingsSection>
      <SettingsSection
        title="Cleanup"
        hint="Optionally run the finished transcript through an LLM to fix punctuation and remove filler before it's copied. The cleaned text is copied and saved; the original stays in your history."
      >
        <SettingsRow
          label="Clean up with AI"
          hint="Adds a short pass after you stop speaking."
          control={
            <Switch
              checked={cleanupOn}
              aria-label="Clean up dictation with AI"
              onChange={(on) =>
                update(
                  on
                    ? cleanupOnWrite(cleanupProfileId, str(llm.summaryProfileId), profiles, availability.disabledForChoosing)
                    : { dictationCleanupEnabled: false },
                )
              }
            />
          }
        />
        {cleanupOn && (
          <>
            {profiles.map((p) => (
              <ProfileChoiceRow
                key={p.id}
                profile={p}
                group="cleanup-profile"
                checked={p.id === cleanupProfileId}
                onChoose={() => update({ dictationCleanupProfileId: p.id })}
                availability={availability}
              />
            ))}
            <LlmLinkRow none={profiles.length === 0} emptyNote="You haven't configured any LLMs yet." />
          </>
        )}
      </SettingsSection>
      {cleanupOn && (
        <PromptList
          kind="dictationCleanup"
          title="Cleanup prompt"
          hint="Choose and edit the instructions used to tidy dictation without changing what you meant."
          settings={settings}
          selectedId={str(settings.dictationCleanupPromptId)}
          onSelect={(id) => update({ dictationCleanupPromptId: id })}
          fetchDefault={() => bridge?.settings.getDefaultCleanupPrompt() ?? Promise.reject(new Error('no bridge'))}
        />
      )}
      <SettingsSection
        title="Replacements"
        hint="Say a phrase and have vorma write something else in its place. Handy for email addresses, signatures, or names. Applied to the finished transcript."
      >
        <ReplacementsEditor settings={settings} update={update} />
      </SettingsSection>
      <OverridesSection settings={settings} profiles={profiles} availability={availability} />
      <SettingsSection title="History" hint="Your dictations are saved here so you can copy them again. Old ones can be cleared automatically.">
        <SettingsRow
          label="Auto-delete after"
          hint="Dictations older than this are removed on their own. Newest are always kept."
          control={
            <Select
              aria-label="Auto-delete after"
              value={retentionValue(settings.dictationRetentionDays)}
              options={RETENTION_OPTIONS}
              onChange={(v) => update(retentionWrite(v))}
            />
          }
        />
      </SettingsSection>
    </>
  );
}
