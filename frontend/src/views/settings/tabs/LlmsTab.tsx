// The LLMs tab of the settings view: the user's language-model profiles, the
// built-in model's memory, and what the models have been doing.
import { useRef, useState } from 'react';
import { Plus } from 'lucide-react';
import { useProviderAvailability } from '../../../components/llm/availability';
import { SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { ActivityList } from '../llms/ActivityList';
import { AddLlmSheet } from '../llms/AddLlmSheet';
import { MemorySection } from '../llms/MemorySection';
import { ProfileRow } from '../llms/ProfileRow';
import { newProfile, readProfiles } from '../llms/profiles';
import type { TabProps } from '../tabProps';

export function LlmsTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const profiles = readProfiles(settings);
  const availability = useProviderAvailability(undefined, { recheckOnFocus: true });
  const [expanded, setExpanded] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const addButton = useRef<HTMLButtonElement | null>(null);

  const add = (provider: string) => {
    setAdding(false);
    if (!bridge) return;
    const profile = newProfile(provider, profiles, crypto.randomUUID());
    bridge.settings
      .addLlmProfile(profile)
      .then(() => setExpanded(profile.id))
      .catch(toastFailure("Couldn't add LLM"));
  };

  return (
    <>
      <SettingsSection
        title="Your LLMs"
        hint="Add and configure the models that write your summaries and tidy your dictation. Local providers keep your data on-device; external providers send content to their API."
      >
        {profiles.length === 0 && <p className="px-4 py-3 text-sm text-ink-3">No LLMs configured yet. Add one to enable summaries.</p>}
        {profiles.map((p) => (
          <ProfileRow
            key={p.id}
            profile={p}
            open={expanded === p.id}
            onToggle={() => setExpanded(expanded === p.id ? null : p.id)}
            availability={availability}
          />
        ))}
        <div className="border-t border-line px-4 py-2.5">
          <button
            ref={addButton}
            type="button"
            aria-expanded={adding}
            className="inline-flex items-center gap-2 text-sm text-ink-2 hover:text-ink"
            onClick={() => setAdding(!adding)}
          >
            <Plus size={14} aria-hidden />
            Add an LLM
          </button>
        </div>
      </SettingsSection>
      {adding && (
        <AddLlmSheet anchor={addButton} profiles={profiles} availability={availability} onPick={add} onClose={() => setAdding(false)} />
      )}
      <MemorySection settings={settings} profiles={profiles} update={update} />
      <ActivityList kind="llm" />
    </>
  );
}
