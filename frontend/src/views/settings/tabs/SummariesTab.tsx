// The Summaries tab of the settings view: whether recordings are summarised
// when they end, with which model and prompt, and what a summary includes.
import { useMemo } from 'react';
import { useProviderAvailability } from '../../../components/llm/availability';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { Switch } from '../../../components/shared';
import { isRecord, str } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { readProfiles } from '../llms/profiles';
import { LlmLinkRow } from '../summaries/LlmLinkRow';
import { ProfileChoiceRow } from '../summaries/ProfileChoiceRow';
import { autoSummaryOnWrite } from '../summaries/profileChoice';
import { PromptList } from '../summaries/PromptList';
import type { TabProps } from '../tabProps';

export function SummariesTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const profiles = readProfiles(settings);
  const providers = useMemo(() => [...new Set(profiles.map((p) => p.provider))], [profiles.map((p) => p.provider).join(',')]);
  const availability = useProviderAvailability(providers);
  const llm = isRecord(settings.llm) ? settings.llm : {};
  const summaryProfileId = str(llm.summaryProfileId);
  const flag = (key: string) => settings[key] === true;

  const toggle = (key: string, label: string, hint: string, ariaLabel = label) => (
    <SettingsRow label={label} hint={hint} control={<Switch checked={flag(key)} aria-label={ariaLabel} onChange={(on) => update({ [key]: on })} />} />
  );

  return (
    <>
      <SettingsSection
        trailingHint={profiles.length === 0 ? 'Set up an LLM to generate summaries.' : 'You can generate a summary manually when viewing a meeting.'}
      >
        <SettingsRow
          label="Automatically summarise recordings when they end"
          hint="Uses the default model and prompt below unless the meeting has its own choices."
          control={
            <Switch
              checked={flag('autoSummarize')}
              aria-label="Summarise recordings when they end"
              onChange={(on) =>
                update(on ? autoSummaryOnWrite(summaryProfileId, profiles, availability.disabledForChoosing) : { autoSummarize: false })
              }
            />
          }
        />
      </SettingsSection>
      <SettingsSection title="Default model" hint="Used for automatic summaries whenever a meeting does not specify another model.">
        {profiles.map((p) => (
          <ProfileChoiceRow
            key={p.id}
            profile={p}
            group="summary-profile"
            checked={p.id === summaryProfileId}
            onChoose={() => update({ llm: { summaryProfileId: p.id } })}
            availability={availability}
          />
        ))}
        <LlmLinkRow none={profiles.length === 0} emptyNote="Please set up an LLM before generating summaries." />
      </SettingsSection>
      <PromptList
        kind="summary"
        title="Default prompt"
        hint="Used for automatic summaries whenever a meeting does not specify another prompt."
        settings={settings}
        selectedId={str(llm.summaryPromptId)}
        onSelect={(id) => update({ llm: { summaryPromptId: id } })}
        fetchDefault={() => bridge?.settings.getDefaultPrompt() ?? Promise.reject(new Error('no bridge'))}
      />
      <SettingsSection title="When generating a summary" trailingHint="These apply whether a summary is generated automatically or manually.">
        {toggle('generateChapters', 'Generate chapters', "Topical sections marking the meeting's structure.", 'Generate chapters when summarising')}
        {toggle('generateActionPoints', 'Generate action points', 'Concrete to-dos the meeting agreed on.', 'Generate action points when summarising')}
      </SettingsSection>
      <SettingsSection title="Meeting view">
        {toggle('preferSummaryTabWhenAvailable', 'Open meetings on the Summary tab', 'Only applies when a meeting already has a summary.')}
      </SettingsSection>
    </>
  );
}
