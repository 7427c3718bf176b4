// A profile's API key, kept in the keyring: add, show, replace or
// remove it. The key itself is only fetched when the user asks to see it.
//   <ApiKeyField profileId={p.id} optional />
import { useCallback, useEffect, useRef, useState } from 'react';
import { Check } from 'lucide-react';
import { errorText } from '../../../bridge/pending';
import { Button } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';

interface Editor {
  value: string;
  shown: boolean;
}

export function ApiKeyField({ profileId, optional = false }: { profileId: string; optional?: boolean }) {
  const { bridge } = usePage();
  const [hasKey, setHasKey] = useState<boolean | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [saving, setSaving] = useState(false);
  // Why the keyring cannot say whether a key is stored, in the program's words.
  const [unreachable, setUnreachable] = useState<string | null>(null);
  // Each action bumps it; an answer that arrives after a later action is dropped.
  const generation = useRef(0);

  const recheck = useCallback(() => {
    if (!bridge) return;
    const mine = ++generation.current;
    bridge.settings.hasApiKey(profileId).then(
      (has) => {
        if (mine !== generation.current) return;
        setHasKey(has === true);
        setUnreachable(null);
      },
      (error: unknown) => {
        console.error('[ApiKeyField] has_api_key failed:', error);
        if (mine !== generation.current) return;
        setHasKey(false);
        setUnreachable(errorText(error));
      },
    );
  }, [bridge, profileId]);
  useEffect(recheck, [recheck]);

  const show = () => {
    if (editor?.shown) {
      generation.current++;
      setEditor({ ...editor, shown: false });
      return;
    }
    if (!bridge) return;
    const mine = ++generation.current;
    bridge.settings
      .getApiKey(profileId)
      .then((key) => {
        if (mine === generation.current) setEditor({ value: typeof key === 'string' ? key : '', shown: true });
      })
      .catch(toastFailure("Couldn't read API key"));
  };

  const save = () => {
    if (!bridge || !editor) return;
    generation.current++;
    setSaving(true);
    bridge.settings
      .setApiKey(profileId, editor.value)
      .then(() => {
        setEditor(null);
        recheck();
      })
      .catch((error: unknown) => {
        toastFailure("Couldn't save API key")(error);
        recheck();
      })
      .finally(() => setSaving(false));
  };

  const remove = () => {
    if (!bridge) return;
    generation.current++;
    bridge.settings
      .setApiKey(profileId, '')
      .then(() => {
        setEditor(null);
        recheck();
      })
      .catch((error: unknown) => {
        toastFailure("Couldn't remove API key")(error);
        recheck();
      });
  };

  const edit = () => {
    generation.current++;
    setEditor({ value: '', shown: false });
  };

  return (
    <div data-testid="api-key-field">
      <div className="mb-1.5 text-xs text-ink-2">
        <span className="font-medium text-ink">{optional ? 'API key (optional)' : 'API key'}</span>{' '}
        {unreachable === null && <span className="text-ink-3">– stored securely in your keyring</span>}
      </div>
      {unreachable !== null && (
        <p className="mb-1.5 text-xs text-ink-3" data-testid="api-key-keyring">
          {unreachable}
        </p>
      )}
      {editor ? (
        <div className="flex items-center gap-2">
          <input
            type={editor.shown ? 'text' : 'password'}
            value={editor.value}
            placeholder="Enter your API key"
            aria-label="API key"
            autoComplete="off"
            spellCheck={false}
            autoFocus
            className="h-8 min-w-0 flex-1 rounded-md border border-line bg-bg px-2 font-mono text-xs"
            onChange={(e) => setEditor({ ...editor, value: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) save();
            }}
          />
          <Button size="sm" kind="ghost" onClick={() => setEditor({ ...editor, shown: !editor.shown })}>
            {editor.shown ? 'Hide' : 'Show'}
          </Button>
          <Button size="sm" kind="primary" disabled={saving} onClick={save}>
            Save
          </Button>
          <Button
            size="sm"
            kind="ghost"
            onClick={() => {
              generation.current++;
              setEditor(null);
            }}
          >
            Cancel
          </Button>
        </div>
      ) : hasKey ? (
        <div className="flex flex-wrap items-center gap-2 text-sm">
          <Check size={14} aria-hidden className="text-status-success" />
          <span className="font-mono text-xs text-ink-2" aria-label="Saved key">
            ••••••••••••
          </span>
          <span className="text-xs text-ink-3">Saved · stored securely</span>
          <span className="ml-auto flex gap-1">
            <Button size="sm" kind="ghost" onClick={show}>
              Show
            </Button>
            <Button size="sm" kind="ghost" onClick={edit}>
              Replace
            </Button>
            <Button size="sm" kind="ghost" onClick={remove}>
              Remove
            </Button>
          </span>
        </div>
      ) : (
        <Button size="sm" onClick={edit} disabled={hasKey === null}>
          Add API key
        </Button>
      )}
    </div>
  );
}
