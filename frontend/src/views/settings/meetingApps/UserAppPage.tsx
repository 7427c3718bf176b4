// The page of one of the user's own meeting apps: its name, whether it joins
// web meetings, its program ids, and deleting it.
import { useState } from 'react';
import { Button, Switch, TwoStepDeleteButton } from '../../../components/shared';
import { SettingsRow, SettingsSection, SettingsStackedRow } from '../../../components/settings';
import { AppPageHeader } from './AppPageHeader';
import type { CallAppEntry } from './model';
import { renameText } from './rules';
import type { useCallApps } from './useCallApps';
import { WidenLink } from './WidenLink';

type Apply = ReturnType<typeof useCallApps>['apply'];

function NameInput({ app, send }: { app: CallAppEntry; send(change: { kind: string } & Record<string, unknown>): void }) {
  const [text, setText] = useState(app.name);
  const commit = () => {
    const name = renameText(text, app.name);
    if (name !== null) send({ kind: 'rename', key: app.key, name });
  };
  return (
    <input
      aria-label="Name"
      value={text}
      maxLength={60}
      className="h-8 w-full rounded-md border border-line bg-elevated px-2 text-sm text-ink"
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.nativeEvent.isComposing) commit();
      }}
    />
  );
}

export function UserAppPage({ app, apply, onBack }: { app: CallAppEntry; apply: Apply; onBack(): void }) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const send = async (change: { kind: string } & Record<string, unknown>, thenBack = false) => {
    const result = await apply(change);
    setRefusal(result.refusal);
    if (!result.refusal && thenBack) onBack();
  };
  return (
    <div data-testid="user-app-page">
      <AppPageHeader app={app} onBack={onBack} onBehaviour={(behaviour) => void send({ kind: 'setBehaviour', key: app.key, behaviour })} />
      <SettingsSection>
        <SettingsStackedRow label="Name">
          {/* A new stored name starts the field over. */}
          <NameInput key={app.name} app={app} send={(c) => void send(c)} />
        </SettingsStackedRow>
        <SettingsRow
          label="This app can join web meetings, like Google Meet"
          control={
            <Switch
              aria-label="This app can join web meetings, like Google Meet"
              checked={app.browser}
              onChange={(browser) => void send({ kind: 'setBrowser', key: app.key, browser })}
            />
          }
        />
        {app.ids.map((entry) => (
          <SettingsRow
            key={entry.id}
            testId="app-id"
            label={entry.name}
            hint={
              (entry.id !== entry.name || entry.wider) && (
                <>
                  {entry.id !== entry.name && entry.id}
                  {entry.id !== entry.name && entry.wider && ' · '}
                  {entry.wider && <WidenLink wider={entry.wider} onWiden={() => void send({ kind: 'widen', id: entry.id })} />}
                </>
              )
            }
            control={
              <Button size="sm" kind="subtle" onClick={() => void send({ kind: 'removeId', key: app.key, id: entry.id })}>
                Remove
              </Button>
            }
          />
        ))}
        {refusal && (
          <p role="alert" className="border-t border-line px-4 py-2.5 text-xs text-rec-ink">
            {refusal}
          </p>
        )}
      </SettingsSection>
      {/* Deleting loses the app's name, ids and behaviour: it takes a second click. */}
      <TwoStepDeleteButton label={`Delete ${app.name}`} onConfirm={() => void send({ kind: 'delete', key: app.key }, true)} />
    </div>
  );
}
