// The Authorization header of a web-hook action. It lives in the
// keyring; the value reaches this window only when the user asks to see it,
// and is never logged.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../../components/shared';
import { useTwoClickConfirm } from '../../../components/shared/useTwoClickConfirm';
import { SettingsStackedRow } from '../../../components/settings';
import { addToast } from '../../../stores/toastStore';
import { errorText } from '../../../bridge/pending';
import { usePage } from '../../../windows/PageContext';

const MASK = '••••••••••••';

function failed(title: string) {
  return (error: unknown) => {
    console.error(`[WebhookAuthField] ${title}:`, errorText(error));
    addToast('error', title, errorText(error));
  };
}

interface Editor {
  value: string;
  visible: boolean;
}

export function WebhookAuthField({ actionId }: { actionId: string }) {
  const hook = usePage().bridge!.webhook;
  const [stored, setStored] = useState<boolean | null>(null);
  const [editor, setEditor] = useState<Editor | null>(null);
  const [saving, setSaving] = useState(false);
  // Each action counts; an answer is used only while no later action came.
  const counter = useRef(0);

  const recheck = useCallback(() => {
    const asked = ++counter.current;
    hook.hasAuthHeader(actionId).then(
      (has) => asked === counter.current && setStored(has === true),
      (error) => {
        console.error('[WebhookAuthField] Could not tell whether a header is stored:', errorText(error));
        if (asked === counter.current) setStored(false);
      },
    );
  }, [hook, actionId]);
  useEffect(recheck, [recheck]);

  const show = () => {
    if (editor?.visible) {
      ++counter.current;
      setEditor({ ...editor, visible: false });
      return;
    }
    const asked = ++counter.current;
    hook.getAuthHeader(actionId).then((value) => {
      if (asked === counter.current) setEditor({ value: typeof value === 'string' ? value : '', visible: true });
    }, failed("Couldn't read auth header"));
  };

  const save = () => {
    if (!editor) return;
    ++counter.current;
    setSaving(true);
    hook
      .setAuthHeader(actionId, editor.value)
      .then(() => {
        setEditor(null);
        recheck();
      }, failed("Couldn't save auth header"))
      .finally(() => setSaving(false));
  };

  const remove = useTwoClickConfirm(() => {
    ++counter.current;
    setEditor(null);
    hook.setAuthHeader(actionId, '').then(recheck, failed("Couldn't remove auth header"));
  });

  const cancel = () => {
    ++counter.current;
    setEditor(null);
  };

  return (
    <SettingsStackedRow label="Authorization header" hint="Stored securely in your keyring." testId="webhook-auth">
      {editor ? (
        <div className="flex flex-wrap items-center gap-2">
          <input
            type={editor.visible ? 'text' : 'password'}
            aria-label="Authorization header value"
            placeholder="Bearer sk-…"
            autoComplete="off"
            spellCheck={false}
            value={editor.value}
            onChange={(e) => setEditor({ ...editor, value: e.target.value })}
            className="h-8 min-w-0 flex-1 rounded-md border border-line bg-bg px-2 font-mono text-xs"
          />
          <Button size="sm" kind="ghost" onClick={() => setEditor({ ...editor, visible: !editor.visible })}>
            {editor.visible ? 'Hide' : 'Show'}
          </Button>
          <Button size="sm" kind="primary" disabled={saving} onClick={save}>
            Save
          </Button>
          <Button size="sm" kind="ghost" onClick={cancel}>
            Cancel
          </Button>
        </div>
      ) : stored === null ? null : stored ? (
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-mono text-xs text-ink-2" data-testid="webhook-auth-masked">
            {MASK}
          </span>
          <Button size="sm" kind="ghost" onClick={show}>
            Show
          </Button>
          <Button size="sm" kind="ghost" onClick={() => (++counter.current, setEditor({ value: '', visible: false }))}>
            Change
          </Button>
          <Button size="sm" kind={remove.confirming ? 'danger' : 'dangerOutline'} onClick={remove.trigger}>
            {remove.confirming ? 'Click again to remove' : 'Remove'}
          </Button>
        </div>
      ) : (
        <Button size="sm" onClick={() => setEditor({ value: '', visible: false })}>
          Add authorization header
        </Button>
      )}
    </SettingsStackedRow>
  );
}
