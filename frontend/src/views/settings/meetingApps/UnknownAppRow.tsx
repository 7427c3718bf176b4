// One program that used the microphone and is neither known nor ignored:
// add it to a meeting app (or a new one), or ignore it.
import { useState } from 'react';
import { ChevronDown } from 'lucide-react';
import { SettingsRow } from '../../../components/settings';
import { Button } from '../../../components/shared';
import { MenuButton, type MenuEntry } from './MenuButton';
import type { CallAppEntry, SeenApp } from './model';
import { NewAppForm } from './NewAppForm';
import { seenHint } from './rules';
import type { useCallApps } from './useCallApps';
import { HintLine } from './WidenLink';
import type { JustAdded } from './rules';

export interface UnknownAppRowProps {
  app: SeenApp;
  apps: readonly CallAppEntry[];
  apply: ReturnType<typeof useCallApps>['apply'];
  /** The live recording's generation in recording context, else null. */
  generation: number | null;
  onAdded(added: JustAdded): void;
}

export function UnknownAppRow({ app, apps, apply, generation, onAdded }: UnknownAppRowProps) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const hint = seenHint(app);

  const assign = async (to: CallAppEntry) => {
    const result = await apply({ kind: 'assign', id: app.id, to: { kind: 'existing', key: to.key } }, generation);
    setRefusal(result.refusal);
    if (!result.refusal) onAdded({ id: app.id, key: to.key, name: to.name });
  };
  const ignore = async () => setRefusal((await apply({ kind: 'ignore', id: app.id })).refusal);

  const entries: MenuEntry[] =
    apps.length === 0
      ? [{ kind: 'item', label: 'New meeting app…', onSelect: () => setFormOpen(true) }]
      : [
          { kind: 'header', text: 'Meeting apps' },
          ...apps.map((a): MenuEntry => ({ kind: 'item', label: a.name, onSelect: () => void assign(a) })),
          { kind: 'divider' },
          { kind: 'item', label: 'New meeting app…', onSelect: () => setFormOpen(true) },
        ];

  return (
    <div data-testid="unknown-app" data-id={app.id} className="border-t border-line first:border-t-0">
      <SettingsRow
        label={app.name}
        hint={
          <HintLine
            refusal={refusal}
            parts={[
              hint.live ? (
                <span className="inline-flex items-center gap-1">
                  <span aria-hidden className="size-1.5 rounded-full bg-rec" />
                  On the microphone now
                </span>
              ) : (
                hint.lastUsed
              ),
              hint.id,
            ]}
          />
        }
        control={
          <>
            <MenuButton
              label={`Add ${app.name}`}
              className="h-7 border border-line bg-elevated px-2.5 text-xs font-medium text-ink hover:bg-hover"
              trigger={
                <>
                  Add <ChevronDown size={12} aria-hidden />
                </>
              }
              entries={entries}
            />
            <Button size="sm" kind="subtle" onClick={() => void ignore()}>
              Ignore
            </Button>
          </>
        }
      />
      {formOpen && (
        <div className="px-4 pb-3">
          <NewAppForm
            program={app}
            apply={apply}
            linkGeneration={generation}
            onCancel={() => setFormOpen(false)}
            onAdded={({ key, name }) => {
              setFormOpen(false);
              if (key) onAdded({ id: app.id, key, name });
            }}
          />
        </div>
      )}
    </div>
  );
}
