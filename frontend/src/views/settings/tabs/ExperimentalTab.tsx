// The Experimental tab: early features, each behind its own switch.
import { TriangleAlert } from 'lucide-react';
import { Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { isRecord } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import type { TabProps } from '../tabProps';

export function ExperimentalTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const experimental = isRecord(settings.experimental) ? settings.experimental : {};
  return (
    <div>
      <p className="mb-6 flex gap-2 rounded-lg border border-line bg-sunken px-4 py-3 text-xs text-ink-2">
        <TriangleAlert size={14} aria-hidden className="mt-px shrink-0 text-warn" />
        These features are early previews. They are unfinished, they may change or disappear, and they can misbehave in ways the
        rest of vorma won't. Leave them off unless you're happy to try things before they're ready.
      </p>
      <SettingsSection>
        <SettingsRow
          label="Prose transcript"
          hint="Read a transcript as continuous prose broken where the room went quiet, rather than one block per utterance. Splitting or merging an utterance, and splitting a recording, stay in rows."
          control={
            <Switch
              checked={experimental.proseTranscript === true}
              onChange={(on) => update({ experimental: { proseTranscript: on } })}
              aria-label="Prose transcript"
            />
          }
        />
        <SettingsRow
          label="Assistant"
          hint="Ask your own Claude Code or Codex about a meeting while it's happening. Once it's on, set it up and turn it on in Settings > Assistant."
          control={
            // The back end sets the key and prepares the assistant; the tab appears with the new document.
            <Switch
              checked={experimental.assistant === true}
              onChange={(on) =>
                bridge!.settings.setAssistantAvailable(on).catch((error: unknown) => console.error('[ExperimentalTab] failed to set the assistant:', error))
              }
              aria-label="Assistant"
            />
          }
        />
      </SettingsSection>
    </div>
  );
}
