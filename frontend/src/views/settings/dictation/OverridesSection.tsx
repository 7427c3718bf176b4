// "Per-app overrides": dictation's behaviour in chosen apps, each override
// editable in place, and a form that adds one from the apps running now.
//   <OverridesSection settings={settings} profiles={profiles} availability={rules} />
import { useEffect, useState } from 'react';
import { Plus, X } from 'lucide-react';
import type { ProviderAvailability } from '../../../components/llm/availability';
import { SettingsSection } from '../../../components/settings';
import { Button, ErrorState, IconButton } from '../../../components/shared';
import { isPendingCommand } from '../../../bridge/pending';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import type { LlmProfile } from '../llms/profiles';
import { readPrompts } from '../summaries/prompts';
import { OverrideChoicesBox } from './OverrideChoicesBox';
import { DEFAULT_CHOICES, appsToOffer, noAppsText, readApps, readOverrides, type DictationOverride, type OverrideApp, type OverrideChoices } from './rules';

export interface OverridesSectionProps {
  settings: Settings;
  profiles: readonly LlmProfile[];
  availability: ProviderAvailability;
}

export function OverridesSection({ settings, profiles, availability }: OverridesSectionProps) {
  const { bridge } = usePage();
  const overrides = readOverrides(settings);
  const prompts = readPrompts(settings, 'dictationCleanup');
  const [adding, setAdding] = useState(false);

  const change = (id: string, patch: Partial<OverrideChoices>) => {
    bridge?.settings.updateDictationOverride(id, patch).catch(toastFailure("Couldn't update override"));
  };
  const remove = (id: string) => {
    bridge?.settings.removeDictationOverride(id).catch(toastFailure("Couldn't remove override"));
  };

  return (
    <SettingsSection
      title="Per-app overrides"
      hint="Change how dictation behaves in specific apps. For example, skip AI cleanup when pasting into chat, but keep it for email. Matched against whichever app is focused when you stop dictating."
      testId="dictation-overrides"
    >
      {overrides.map((o) => (
        <div key={o.id} className="space-y-3 border-t border-line px-4 py-3 first:border-t-0" data-testid="dictation-override">
          <div className="flex items-start gap-2">
            <div className="flex min-w-0 flex-1 flex-wrap gap-1.5">
              {o.apps.map((a) => (
                <AppChip key={a.appId} app={a} />
              ))}
            </div>
            <IconButton icon={<X size={13} />} label="Remove override" onClick={() => remove(o.id)} />
          </div>
          <OverrideChoicesBox choices={o} onChange={(patch) => change(o.id, patch)} profiles={profiles} prompts={prompts} availability={availability} group={o.id} />
        </div>
      ))}
      <div className="border-t border-line px-4 py-3 first:border-t-0">
        {adding ? (
          <NewOverrideForm overrides={overrides} profiles={profiles} prompts={prompts} availability={availability} onClose={() => setAdding(false)} />
        ) : (
          <button type="button" className="inline-flex items-center gap-2 text-sm text-ink-2 hover:text-ink" onClick={() => setAdding(true)}>
            <Plus size={14} aria-hidden />
            Add override
          </button>
        )}
      </div>
    </SettingsSection>
  );
}

function AppChip({ app, onRemove }: { app: OverrideApp; onRemove?: () => void }) {
  return (
    <span className="inline-flex items-center gap-1 rounded-full bg-sunken px-2 py-0.5 text-xs text-ink">
      {app.appName}
      {onRemove && (
        <button type="button" aria-label={`Remove ${app.appName}`} className="text-ink-3 hover:text-ink" onClick={onRemove}>
          <X size={11} aria-hidden />
        </button>
      )}
    </span>
  );
}

type Running = { state: 'loading' } | { state: 'ready'; apps: OverrideApp[] } | { state: 'pending'; error: unknown };

function NewOverrideForm({
  overrides,
  profiles,
  prompts,
  availability,
  onClose,
}: {
  overrides: readonly DictationOverride[];
  profiles: readonly LlmProfile[];
  prompts: ReturnType<typeof readPrompts>;
  availability: ProviderAvailability;
  onClose(): void;
}) {
  const { bridge } = usePage();
  const [running, setRunning] = useState<Running>({ state: 'loading' });
  const [chosen, setChosen] = useState<OverrideApp[]>([]);
  const [choices, setChoices] = useState<OverrideChoices>(DEFAULT_CHOICES);
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);

  useEffect(() => {
    if (!bridge) return;
    let alive = true;
    bridge.dictation.listRunningApps().then(
      (apps) => alive && setRunning({ state: 'ready', apps: readApps(apps) }),
      (error: unknown) => {
        if (!alive) return;
        console.error('[NewOverrideForm] running apps failed:', error);
        // A build without the listing says so; any other failure offers no apps.
        setRunning(isPendingCommand(error) ? { state: 'pending', error } : { state: 'ready', apps: [] });
      },
    );
    return () => {
      alive = false;
    };
  }, [bridge]);

  const offered = running.state === 'ready' ? appsToOffer(running.apps, overrides, chosen, query) : [];
  const choose = (app: OverrideApp) => {
    setChosen((c) => [...c, app]);
    setQuery('');
  };
  const save = () => {
    if (!bridge || chosen.length === 0) return;
    const appOverride = { id: crypto.randomUUID(), apps: chosen, ...choices };
    bridge.settings.addDictationOverride(appOverride).catch(toastFailure("Couldn't add override"));
    onClose();
  };

  return (
    <div className="space-y-3" data-testid="new-override">
      <div className="text-sm font-medium text-ink">New override</div>
      <div>
        <div className="mb-1 text-xs font-medium text-ink-2">Apps</div>
        {chosen.length > 0 && (
          <div className="mb-2 flex flex-wrap gap-1.5">
            {chosen.map((a) => (
              <AppChip key={a.appId} app={a} onRemove={() => setChosen((c) => c.filter((x) => x.appId !== a.appId))} />
            ))}
          </div>
        )}
        {running.state === 'pending' ? (
          <ErrorState error={running.error} className="py-4" />
        ) : (
          <div className="relative">
            <input
              type="text"
              value={query}
              placeholder="Search running apps…"
              aria-label="Search running apps…"
              className="h-8 w-full rounded-md border border-line bg-bg px-2 text-sm"
              onChange={(e) => setQuery(e.target.value)}
              onFocus={() => setSearching(true)}
              onBlur={() => setSearching(false)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && offered[0]) {
                  e.preventDefault();
                  choose(offered[0]);
                } else if (e.key === 'Escape') {
                  e.currentTarget.blur();
                }
              }}
            />
            {searching && (
              <ul role="listbox" aria-label="Running apps" className="absolute z-10 mt-1 max-h-48 w-full overflow-y-auto rounded-md border border-line bg-overlay p-1 text-sm">
                {running.state === 'loading' ? (
                  <li className="px-2 py-1 text-ink-3">Looking for apps…</li>
                ) : offered.length === 0 ? (
                  <li className="px-2 py-1 text-ink-3">{noAppsText(query)}</li>
                ) : (
                  offered.map((a) => (
                    <li
                      key={a.appId}
                      role="option"
                      aria-selected={false}
                      className="cursor-pointer rounded-sm px-2 py-1 text-ink hover:bg-hover"
                      // Before the field's blur closes the list.
                      onMouseDown={(e) => {
                        e.preventDefault();
                        choose(a);
                      }}
                    >
                      {a.appName}
                    </li>
                  ))
                )}
              </ul>
            )}
          </div>
        )}
      </div>
      <OverrideChoicesBox
        choices={choices}
        onChange={(patch) => setChoices((c) => ({ ...c, ...patch }))}
        profiles={profiles}
        prompts={prompts}
        availability={availability}
        group="new-override"
      />
      <div className="flex justify-end gap-2">
        <Button size="sm" kind="ghost" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" kind="primary" disabled={chosen.length === 0} onClick={save}>
          Save
        </Button>
      </div>
    </div>
  );
}
