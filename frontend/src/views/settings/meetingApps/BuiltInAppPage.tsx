// The page of a built-in meeting app: its program ids of this platform, each
// with what the user made of it and what can be done with it.
import { useState } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { Button } from '../../../components/shared';
import { AppPageHeader } from './AppPageHeader';
import { MenuButton, type MenuEntry } from './MenuButton';
import type { AppId, CallAppEntry, CallAppList } from './model';
import { NewAppForm } from './NewAppForm';
import { idStateText, platformIds } from './rules';
import type { useCallApps } from './useCallApps';
import { HintLine, WidenLink } from './WidenLink';

type Apply = ReturnType<typeof useCallApps>['apply'];

function IdRow({ app, entry, list, apply }: { app: CallAppEntry; entry: AppId; list: CallAppList; apply: Apply }) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const send = async (change: { kind: string; id: string } & Record<string, unknown>) => setRefusal((await apply(change)).refusal);
  const assignTo = (key: string) => void send({ kind: 'assign', id: entry.id, to: { kind: 'existing', key } });

  let entries: MenuEntry[];
  switch (entry.state.kind) {
    case 'moved':
      entries = [{ kind: 'item', label: 'Move back', onSelect: () => assignTo(app.key) }];
      break;
    case 'added':
      entries = [{ kind: 'item', label: 'Remove', onSelect: () => void send({ kind: 'removeId', key: app.key, id: entry.id }) }];
      break;
    case 'ignored':
      entries = [{ kind: 'item', label: 'Stop ignoring', onSelect: () => void send({ kind: 'unignore', id: entry.id }) }];
      break;
    default:
      entries = [
        { kind: 'header', text: 'Move to' },
        ...list.apps.map((a): MenuEntry => ({ kind: 'item', label: a.name, onSelect: () => assignTo(a.key) })),
        { kind: 'item', label: 'New meeting app…', onSelect: () => setFormOpen(true) },
        { kind: 'divider' },
        { kind: 'item', label: 'Ignore', onSelect: () => void send({ kind: 'ignore', id: entry.id }) },
      ];
  }

  return (
    <div data-testid="app-id" data-id={entry.id} className="border-t border-line first:border-t-0">
      <SettingsRow
        label={entry.id}
        hint={
          <HintLine
            refusal={refusal}
            parts={[
              idStateText(entry.state),
              entry.wider && <WidenLink wider={entry.wider} onWiden={() => void send({ kind: 'widen', id: entry.id })} />,
            ]}
          />
        }
        control={
          <MenuButton
            label={`Actions for ${entry.id}`}
            className="h-7 w-7 justify-center text-ink-3 hover:bg-hover hover:text-ink"
            trigger={<MoreHorizontal size={14} aria-hidden />}
            entries={entries}
          />
        }
      />
      {formOpen && (
        <div className="px-4 pb-3">
          <NewAppForm program={entry} apply={apply} onCancel={() => setFormOpen(false)} onAdded={() => setFormOpen(false)} />
        </div>
      )}
    </div>
  );
}

export function BuiltInAppPage({ app, list, apply, onBack }: { app: CallAppEntry; list: CallAppList; apply: Apply; onBack(): void }) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const change = async (c: { kind: string } & Record<string, unknown>, thenBack = false) => {
    const result = await apply(c);
    setRefusal(result.refusal);
    if (!result.refusal && thenBack) onBack();
  };
  return (
    <div data-testid="built-in-app-page">
      <AppPageHeader app={app} onBack={onBack} onBehaviour={(behaviour) => void change({ kind: 'setBehaviour', key: app.key, behaviour })} />
      <SettingsSection>
        {platformIds(app).map((entry) => (
          <IdRow key={entry.id} app={app} entry={entry} list={list} apply={apply} />
        ))}
      </SettingsSection>
      {refusal && (
        <p role="alert" className="mb-3 text-xs text-rec-ink">
          {refusal}
        </p>
      )}
      <Button kind="dangerOutline" size="sm" onClick={() => void change({ kind: 'ignore', id: app.key }, true)}>
        Ignore {app.name}
      </Button>
    </div>
  );
}
