// The Help tab's Reset section: two destructive resets, each behind a question
// that the row itself turns into.
import { useState } from 'react';
import { Button } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';

const INSIGHTS_FAILED = "The reset didn't complete. Your insights are unchanged; try again.";

interface ResetRowProps {
  label: string;
  /** The label while the question is open, when it differs. */
  askingLabel?: string;
  hint?: string;
  askingHint: string;
  /** Shown in place of `askingHint` after a failed reset; the question stays open. */
  failedHint?: string;
  /** The reset; a promise keeps the question open, its buttons disabled, until it settles. */
  onReset(): Promise<unknown> | void;
  failureTag?: string;
}

/** A destructive reset behind a question that the row itself turns into. */
function ResetRow({ label, askingLabel = label, hint, askingHint, failedHint, onReset, failureTag }: ResetRowProps) {
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const [failed, setFailed] = useState(false);

  const confirm = () => {
    const done = onReset();
    if (!done) return setAsking(false);
    setRunning(true);
    setFailed(false);
    done
      .then(() => setAsking(false))
      .catch((error: unknown) => {
        console.error(failureTag, error);
        setFailed(true);
      })
      .finally(() => setRunning(false));
  };
  const cancel = () => {
    setAsking(false);
    setFailed(false);
  };

  if (!asking)
    return (
      <SettingsRow
        label={label}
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
      label={askingLabel}
      danger
      hint={failed && failedHint ? failedHint : askingHint}
      control={
        <>
          <Button size="sm" kind="ghost" disabled={running} onClick={cancel}>
            Cancel
          </Button>
          <Button size="sm" kind="rec" disabled={running} onClick={confirm}>
            Reset
          </Button>
        </>
      }
    />
  );
}

export function ResetSection({ reset }: { reset(): void }) {
  const { bridge } = usePage();
  return (
    <SettingsSection title="Reset">
      <ResetRow
        label="Reset all settings to defaults"
        askingLabel="Reset all settings"
        askingHint="This restores every setting to its default value. Cannot be undone."
        onReset={() => {
          reset();
        }}
      />
      <ResetRow
        label="Reset insights data"
        hint="Clears your insights history, including stats kept from deleted meetings and dictations. Your meetings and dictations stay as they are."
        askingHint="Insights will be rebuilt from the meetings and dictations you still have. Cannot be undone."
        failedHint={INSIGHTS_FAILED}
        onReset={() => bridge!.database.resetInsightsData()}
        failureTag="[HelpTab] failed to reset insights:"
      />
    </SettingsSection>
  );
}
