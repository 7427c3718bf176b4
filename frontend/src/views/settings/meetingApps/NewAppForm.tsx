// The new-app form: a name (the program's at first), whether the app joins
// web meetings, and what its use of the microphone does. "Add" assigns the
// program id to a new app of that name.
import { useState } from 'react';
import { Button, Select, Switch } from '../../../components/shared';
import { BEHAVIOURS, type Behaviour } from './behaviours';
import { keyHolding } from './rules';
import type { useCallApps } from './useCallApps';

export interface NewAppFormProps {
  program: { id: string; name: string };
  apply: ReturnType<typeof useCallApps>['apply'];
  /** The live recording's generation when the form answers for it. */
  linkGeneration?: number | null;
  onCancel(): void;
  /** After the app was made: its key (when found) and trimmed name. */
  onAdded(app: { key: string | null; name: string }): void;
}

export function NewAppForm({ program, apply, linkGeneration = null, onCancel, onAdded }: NewAppFormProps) {
  const [name, setName] = useState(program.name.slice(0, 60));
  const [browser, setBrowser] = useState(false);
  const [behaviour, setBehaviour] = useState<Behaviour>('ask');
  const [refusal, setRefusal] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const trimmed = name.trim();

  const add = async () => {
    setBusy(true);
    const change = { kind: 'assign', id: program.id, to: { kind: 'new', name: trimmed, browser, behaviour } };
    const result = await apply(change, linkGeneration);
    setBusy(false);
    if (result.refusal) setRefusal(result.refusal);
    else onAdded({ key: keyHolding(result.settings, program.id), name: trimmed });
  };

  return (
    <div role="group" aria-label="New meeting app" className="mt-2 rounded-md border border-line bg-sunken p-3" data-testid="new-app-form">
      <div className="text-sm font-medium text-ink">New meeting app</div>
      <div className="text-xs text-ink-3">From {program.id}</div>
      <label className="mt-3 block text-xs text-ink-2">
        Name
        <input
          value={name}
          maxLength={60}
          aria-label="Name"
          className="mt-1 block h-8 w-full rounded-md border border-line bg-elevated px-2 text-sm text-ink"
          onChange={(e) => {
            setName(e.target.value);
            setRefusal(null);
          }}
        />
      </label>
      <div className="mt-3 flex items-center justify-between gap-3 text-sm text-ink">
        <span>This app can join web meetings, like Google Meet</span>
        <Switch aria-label="This app can join web meetings, like Google Meet" checked={browser} onChange={setBrowser} />
      </div>
      <div className="mt-3 flex items-center justify-between gap-3 text-sm text-ink">
        <span>When it starts using the microphone</span>
        <Select aria-label="When it starts using the microphone" value={behaviour} options={BEHAVIOURS} onChange={setBehaviour} />
      </div>
      {refusal && (
        <p role="alert" className="mt-2 text-xs text-rec-ink">
          {refusal}
        </p>
      )}
      <div className="mt-3 flex justify-end gap-2">
        <Button size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button size="sm" kind="primary" disabled={trimmed === '' || busy} onClick={() => void add()}>
          Add
        </Button>
      </div>
    </div>
  );
}
