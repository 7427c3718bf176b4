// The MCP tab of the settings view: how outside AI apps reach the library
// (local apps through the console program, cloud apps through the relay),
// what they may do, and what they have asked for.
import { useEffect, useState } from 'react';
import { Switch } from '../../../components/shared';
import { SettingsDialog, SettingsRow, SettingsSection } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { ActivityList } from '../llms/ActivityList';
import { CloudAppsDialog } from '../mcp/CloudAppsDialog';
import { CopyControl } from '../mcp/CopyControl';
import { MCP_PERMISSIONS, permissionOn, permissionPartial } from '../mcp/permissions';
import { linkedAppsText } from '../mcp/relay';
import { SetupGuides } from '../mcp/SetupGuides';
import { useRelayStatus } from '../mcp/useRelayStatus';
import { toastFailure } from '../failures';
import type { TabProps } from '../tabProps';

const LINK = 'text-xs text-accent-ink hover:underline';

export function McpTab({ settings, update }: TabProps) {
  const { bridge } = usePage();
  const status = useRelayStatus();
  const [path, setPath] = useState('');
  const [dialog, setDialog] = useState<'cloud' | 'activity' | null>(null);

  useEffect(() => {
    if (!bridge) return;
    let alive = true;
    bridge.mcp.serverPath().then(
      (value) => alive && setPath(typeof value === 'string' ? value : ''),
      (error: unknown) => console.error('[McpTab] server path failed:', error),
    );
    return () => {
      alive = false;
    };
  }, [bridge]);

  const getCode = () => {
    bridge?.mcp.requestCode().catch(toastFailure("Couldn't get a sign-in code"));
    setDialog('cloud');
  };

  return (
    <div data-testid="mcp-tab">
      <p className="mb-6 text-sm text-ink-2">Connect AI apps like Claude and ChatGPT to your meetings, using the open standard MCP.</p>
      <SetupGuides />
      <SettingsSection
        title="Access"
        testId="mcp-access"
        action={
          <button type="button" className={LINK} onClick={() => setDialog('activity')}>
            Activity
          </button>
        }
      >
        <SettingsRow
          label="Local apps"
          hint="Claude Code, Codex, Claude Desktop, LM Studio and more."
          control={<CopyControl value={path} label="Copy path" />}
          className="[&>div:last-child]:min-w-0 [&>div:last-child]:max-w-[60%]"
        />
        {status?.available && (
          <SettingsRow
            label="Cloud-based apps"
            hint={
              <>
                For AI assistants on the web, such as Claude and ChatGPT. Meetings pass through vorma’s servers, encrypted and never stored.
                <span className="mt-1 flex items-center gap-1.5">
                  <button type="button" className={LINK} onClick={getCode}>
                    Get a sign-in code
                  </button>
                  {status.apps.length > 0 && (
                    <>
                      <span aria-hidden>·</span>
                      <button type="button" className={LINK} onClick={() => setDialog('cloud')}>
                        {linkedAppsText(status.apps.length)}
                      </button>
                    </>
                  )}
                </span>
              </>
            }
            control={<CopyControl value={status.serverUrl} label="Copy address" />}
            className="[&>div:last-child]:min-w-0 [&>div:last-child]:max-w-[60%]"
          />
        )}
      </SettingsSection>
      <SettingsSection title="Permissions" testId="mcp-permissions">
        {MCP_PERMISSIONS.map((p) => (
          <SettingsRow
            key={p.key}
            label={p.label}
            hint={p.hint}
            control={<Switch checked={permissionOn(settings, p.key)} onChange={(on) => update(permissionPartial(p.key, on))} aria-label={p.label} />}
          />
        ))}
      </SettingsSection>
      {dialog === 'cloud' && status && <CloudAppsDialog status={status} onClose={() => setDialog(null)} />}
      {dialog === 'activity' && (
        <SettingsDialog title="Activity" wide onClose={() => setDialog(null)} testId="mcp-activity-dialog">
          <ActivityList kind="mcp" />
        </SettingsDialog>
      )}
    </div>
  );
}
