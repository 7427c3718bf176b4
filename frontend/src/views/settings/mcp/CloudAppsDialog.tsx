// Managing the cloud-based apps that reach the library through the relay:
// the sign-in code, adding vorma to Claude, and the linked apps.
import { Button, openExternal, useFlash, writeClipboard } from '../../../components/shared';
import { SettingsDialog, SettingsRow } from '../../../components/settings';
import { ProviderGlyph } from '../../../components/llm/ProviderMark';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { codeHint, linkedAppLine, type RelayStatus } from './relay';
import { COPIED_MS } from './CopyControl';

export const CLAUDE_WEB_ADDRESS = 'claude.ai';

export function CloudAppsDialog({ status, onClose }: { status: RelayStatus; onClose(): void }) {
  const { bridge } = usePage();
  const copied = useFlash(COPIED_MS);
  const code = status.linkCode?.code ?? null;

  const requestCode = () => void bridge?.mcp.requestCode().catch(toastFailure("Couldn't get a sign-in code"));
  const copyCode = () => {
    if (!code) return;
    writeClipboard(code).then(copied.raise, (error: unknown) => console.error('[McpTab] copy failed:', error));
  };

  return (
    <SettingsDialog title="Cloud-based apps" onClose={onClose} testId="cloud-apps-dialog">
      <div className="flex flex-col gap-5">
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0">
            {code ? (
              <div className="font-mono text-2xl tracking-widest text-ink selectable-text" data-testid="sign-in-code">
                {code}
              </div>
            ) : (
              <div className="text-sm text-ink">Sign-in code</div>
            )}
            <div className="mt-0.5 text-xs text-ink-3">{codeHint(status)}</div>
          </div>
          <div className="flex shrink-0 gap-2">
            {code && (
              <Button size="sm" onClick={copyCode}>
                {copied.on ? 'Copied' : 'Copy'}
              </Button>
            )}
            <Button size="sm" kind={code ? 'default' : 'primary'} onClick={requestCode}>
              {code ? 'New code' : 'Get a sign-in code'}
            </Button>
          </div>
        </div>
        <div className="flex items-center justify-between gap-3">
          <div className="min-w-0">
            <div className="text-sm text-ink">Claude</div>
            <div className="text-xs text-ink-3">{`Opens ${CLAUDE_WEB_ADDRESS} with vorma filled in.`}</div>
          </div>
          <Button size="sm" disabled={status.addToClaudeUrl === ''} onClick={() => openExternal(status.addToClaudeUrl)}>
            <ProviderGlyph provider="claudeCli" />
            Add to Claude
          </Button>
        </div>
        <div>
          <div className="mb-1 text-sm text-ink">Linked apps</div>
          {status.apps.length === 0 ? (
            <p className="text-xs text-ink-3">No apps linked yet.</p>
          ) : (
            <div className="rounded-lg border border-line" data-testid="linked-apps">
              {status.apps.map((app) => (
                <SettingsRow
                  key={app.id}
                  label={app.client}
                  hint={linkedAppLine(app)}
                  control={
                    <Button
                      size="sm"
                      kind="dangerOutline"
                      aria-label={`Revoke ${app.client}`}
                      onClick={() => void bridge?.mcp.revoke(app.id).catch(toastFailure("Couldn't revoke the app"))}
                    >
                      Revoke
                    </Button>
                  }
                />
              ))}
            </div>
          )}
        </div>
      </div>
    </SettingsDialog>
  );
}
