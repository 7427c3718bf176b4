// Extra HTTP headers of a web-hook action, kept in the keyring. Rows
// are edited locally and stored together with "Save"; a row that would not be
// sent says why under it.
import { useCallback, useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { errorText } from '../../../bridge/pending';
import { Button, IconButton } from '../../../components/shared';
import { SettingsStackedRow } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { headerRowsOf, headersDiffer, headersToSave, headerWarning, type HeaderRow } from './webhookRules';

const HINT = (
  <>
    Extra HTTP headers sent with every webhook. Stored securely in your keyring. <code>Content-Type</code> (from the payload
    format) and <code>Authorization</code> are set automatically and can't be overridden here.
  </>
);

type Loaded = { state: 'loading' } | { state: 'failed' } | { state: 'ready'; saved: HeaderRow[] };

export function WebhookCustomHeaders({ actionId, onUnsaved }: { actionId: string; onUnsaved(unsaved: boolean): void }) {
  const hook = usePage().bridge!.webhook;
  const [loaded, setLoaded] = useState<Loaded>({ state: 'loading' });
  const [rows, setRows] = useState<HeaderRow[]>([]);
  const [showValues, setShowValues] = useState(false);
  const [saving, setSaving] = useState(false);

  const load = useCallback(() => {
    setLoaded({ state: 'loading' });
    hook.getHeaders(actionId).then(
      (answer) => {
        const saved = headerRowsOf(answer);
        setLoaded({ state: 'ready', saved });
        setRows(saved);
      },
      (error) => {
        setLoaded({ state: 'failed' });
        toastFailure("Couldn't load custom headers")(errorText(error));
      },
    );
  }, [hook, actionId]);
  useEffect(load, [load]);

  const saved = loaded.state === 'ready' ? loaded.saved : [];
  const unsaved = loaded.state === 'ready' && headersDiffer(rows, saved);
  useEffect(() => onUnsaved(unsaved), [unsaved, onUnsaved]);

  const edit = (i: number, patch: Partial<HeaderRow>) => setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));

  const save = () => {
    const sent = headersToSave(rows);
    setSaving(true);
    hook
      .setHeaders(actionId, sent)
      .then(() => {
        setLoaded({ state: 'ready', saved: sent });
        setRows(sent);
      }, toastFailure("Couldn't save custom headers"))
      .finally(() => setSaving(false));
  };

  return (
    <SettingsStackedRow label="Custom headers" hint={HINT} testId="webhook-headers">
      {loaded.state === 'loading' && <p className="text-xs text-ink-3">Loading…</p>}
      {loaded.state === 'failed' && (
        <div className="flex items-center gap-2 text-xs text-ink-2">
          Couldn't load custom headers.
          <Button size="sm" kind="ghost" onClick={load}>
            Retry
          </Button>
        </div>
      )}
      {loaded.state === 'ready' && (
        <div className="flex flex-col gap-2">
          {rows.map((row, i) => {
            const warning = headerWarning(row);
            return (
              <div key={i} data-testid="webhook-header-row">
                <div className="flex items-center gap-2">
                  <input
                    aria-label="Header name"
                    placeholder="Header name"
                    spellCheck={false}
                    value={row.name}
                    onChange={(e) => edit(i, { name: e.target.value })}
                    className="h-8 w-40 rounded-md border border-line bg-bg px-2 font-mono text-xs"
                  />
                  <input
                    aria-label="Value"
                    placeholder="Value"
                    type={showValues ? 'text' : 'password'}
                    autoComplete="off"
                    spellCheck={false}
                    value={row.value}
                    onChange={(e) => edit(i, { value: e.target.value })}
                    className="h-8 min-w-0 flex-1 rounded-md border border-line bg-bg px-2 font-mono text-xs"
                  />
                  <IconButton
                    icon={<Trash2 size={13} aria-hidden />}
                    label="Remove header"
                    className="text-rec-ink"
                    onClick={() => setRows(rows.filter((_, j) => j !== i))}
                  />
                </div>
                {warning && (
                  <p className="mt-1 text-xs text-warn-ink" role="alert">
                    {warning}
                  </p>
                )}
              </div>
            );
          })}
          <div className="flex flex-wrap items-center gap-2">
            <Button size="sm" onClick={() => setRows([...rows, { name: '', value: '' }])}>
              Add header
            </Button>
            {rows.some((r) => r.value !== '') && (
              <Button size="sm" kind="ghost" onClick={() => setShowValues(!showValues)}>
                {showValues ? 'Hide values' : 'Show values'}
              </Button>
            )}
            {unsaved && (
              <>
                <Button size="sm" kind="primary" disabled={saving} onClick={save}>
                  Save
                </Button>
                <Button size="sm" kind="ghost" onClick={() => setRows(saved)}>
                  Cancel
                </Button>
              </>
            )}
          </div>
        </div>
      )}
    </SettingsStackedRow>
  );
}
