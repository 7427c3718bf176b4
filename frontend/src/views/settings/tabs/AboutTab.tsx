// The About tab: the version, the update preferences and the credits.
import { Badge, Button, Switch } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { CHECK_SETTLED_HINT, environmentBadge, readUpdater, updaterPartial } from '../general/about';
import { useDiagnosticReport } from '../general/useDiagnosticReport';
import { useUpdateCheck } from '../general/useUpdateCheck';
import type { TabProps } from '../tabProps';

function VersionRow() {
  const report = useDiagnosticReport();
  const badge = environmentBadge(report?.environment ?? null);
  const version = report === undefined ? 'Loading…' : (report?.version ?? 'unknown');
  return (
    <SettingsRow
      label="vorma"
      control={
        <>
          <span className="text-sm tabular-nums text-ink-2" data-testid="about-version">
            {version}
          </span>
          {badge && <Badge kind="warn">{badge}</Badge>}
        </>
      }
    />
  );
}

export function AboutTab({ settings, update }: TabProps) {
  const updater = readUpdater(settings);
  const [check, startCheck] = useUpdateCheck();
  return (
    <div>
      <SettingsSection title="Version">
        <VersionRow />
      </SettingsSection>
      <SettingsSection title="Automatic updates">
        <SettingsRow
          label="Automatically check for updates"
          control={
            <Switch
              checked={updater.autoCheck}
              onChange={(on) => update(updaterPartial(updater, 'autoCheck', on))}
              aria-label="Automatically check for updates"
            />
          }
        />
        <SettingsRow
          label="Download updates automatically"
          hint="When off, vorma will tell you when an update is ready and wait for you to start the download yourself."
          muted={!updater.autoCheck}
          control={
            <Switch
              checked={updater.autoDownload}
              disabled={!updater.autoCheck}
              onChange={(on) => update(updaterPartial(updater, 'autoDownload', on))}
              aria-label="Download updates automatically"
            />
          }
        />
        <SettingsRow
          label="Check for updates now"
          hint={check === 'settled' ? CHECK_SETTLED_HINT : undefined}
          control={
            <Button size="sm" disabled={check === 'checking'} onClick={startCheck}>
              {check === 'checking' ? 'Checking…' : 'Check now'}
            </Button>
          }
        />
      </SettingsSection>
      <SettingsSection title="Credits">
        <p className="px-4 py-3 text-xs text-ink-3">
          vorma transcribes and summarises using open-source models, including those from NVIDIA, pyannote, and Alibaba. The assistant
          speaks with Kyutai's Pocket TTS, in voices from the CSTR VCTK Corpus (CC BY 4.0). Thank you to the teams who build and share them.
        </p>
      </SettingsSection>
    </div>
  );
}
