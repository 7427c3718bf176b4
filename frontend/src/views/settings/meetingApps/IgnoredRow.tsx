// One ignored program: what it is, the widen link, and "Stop ignoring".
import { useState } from 'react';
import { SettingsRow } from '../../../components/settings';
import { Button } from '../../../components/shared';
import type { IgnoredApp } from './model';
import { ignoredKind } from './rules';
import type { useCallApps } from './useCallApps';
import { HintLine, WidenLink } from './WidenLink';

export function IgnoredRow({ app, apply }: { app: IgnoredApp; apply: ReturnType<typeof useCallApps>['apply'] }) {
  const [refusal, setRefusal] = useState<string | null>(null);
  const change = async (kind: 'unignore' | 'widen') => setRefusal((await apply({ kind, id: app.id })).refusal);
  return (
    <SettingsRow
      testId="ignored-app"
      label={app.name}
      hint={
        <HintLine refusal={refusal} parts={[ignoredKind(app), app.wider && <WidenLink wider={app.wider} onWiden={() => void change('widen')} />]} />
      }
      control={
        <Button size="sm" kind="subtle" onClick={() => void change('unignore')}>
          Stop ignoring
        </Button>
      }
    />
  );
}
