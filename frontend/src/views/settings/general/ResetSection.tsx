// The Help tab's Reset section: two destructive resets, each behind a question
// that the row itself turns into.
import { useState } from 'react';
import { Button } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';

const INSIGHTS_FAILED = "The reset didn't complete. Your insights are unchanged; try again.";

function SettingsReset({ reset }: { reset(): void }) {
  const [asking, setAsking] = useState(false);
  if (!asking)
    return (
      <SettingsRow
        label="Reset all settings to defaults"
        control={
          <Button size="sm" kind="dangerOutline" onClick={() => setAsking(true)}>
            Reset…
          </Button>
        }
      />
    );
  return (
    <SettingsRow
      label="Reset all settings"
      hint="This restores every setting to its default value. Cannot be undone."
      danger
      control={
        <>
          <Button size="sm" kind="ghost" onClick={() => setAsking(false)}>
            Cancel
          </Button>
          <Button
            size="sm"
            kind="rec"
            onClick={() => {
              reset();
              setAsking(false);
            }}
          >
            Reset
          </Button>
        </>
      }
    />
  );
}

function InsightsReset() {
  const { bridge } = usePage();
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);

  const run = () => {
    setRunning(true);
    setFailed(false);
    bridge!.database
      .resetInsightsData()
      .then(() => setAsking(false))
      .catch((error: unknown) => {
        console.error('[HelpTab] failed to reset insights:', error);
        setFailed(true);
      })
      .finally(() => setRunning(false));
  };
  const cancel = () => {
    setAsking(false);
    setFailed(false);
  };

  const hint =
    'Clears your insights history, including stats kept from deleted meetings and dictations. Your meetings and dictations stay as they are.';
  if (!asking)
    return (
      <SettingsRow
        label="Reset insights data"
        hint={hint}
        control={
          <Button size="sm" kind="dangerOutline" onClick={() => setAsking(true)}>
            Reset…
          </Button>
        }
      />
    );
  return (
    <SettingsRow
      label="Reset insights data"
      danger
      hint={failed ? INSIGHTS_FAILED : 'Insights will be rebuilt from the meetings and dictations you still have. Cannot be undone.'}
      control={
        <>
          <Button size="sm" kind="ghost" disabled={running} onClick={cancel}>
            Cancel
          </Button>
          <Button size="sm" kind="rec" disabled={running} onClick={run}>
            Reset
          </Button>
        </>
      }
    />
  );
}

export function ResetSection({ reset }: { reset(): void }) {
  return (
    <SettingsSection title="Reset">
      <SettingsReset reset={reset} />
      <InsightsReset />
    </SettingsSection>
  );
}
