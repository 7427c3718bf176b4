// The Help tab's Diagnostics section: the engine's state, the log folder and
// a short summary of the install to paste into a support thread.
import { useEffect, useState } from 'react';
import { Check } from 'lucide-react';
import { Button, useFlash, writeClipboard } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import { isRecord } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { diagnosticText, readDiagnosticReport, shellBackend } from './diagnostics';

export const COPIED_MS = 2_000;

function useEngineRunning(): boolean | null {
  const { bridge } = usePage();
  const [running, setRunning] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    bridge!.settings
      .getDiagnostics()
      .then((value) => {
        if (live) setRunning(isRecord(value) && value.engineRunning === true);
      })
      .catch((error: unknown) => console.error('[HelpTab] failed to get diagnostics:', error));
    return () => {
      live = false;
    };
  }, [bridge]);
  return running;
}

function CopyDiagnostics() {
  const { bridge } = usePage();
  const copied = useFlash(COPIED_MS);

  const copy = async () => {
    const report = readDiagnosticReport(await bridge!.app.getDiagnosticReport());
    if (!report) throw new Error('The diagnostic report could not be read.');
    await writeClipboard(diagnosticText(report, shellBackend()));
    copied.raise();
  };
  return (
    <Button size="sm" onClick={() => copy().catch(toastFailure("Couldn't copy diagnostic info"))}>
      {copied.on ? (
        <>
          <Check size={13} aria-hidden />
          Copied
        </>
      ) : (
        'Copy'
      )}
    </Button>
  );
}

export function DiagnosticsSection() {
  const { bridge } = usePage();
  const running = useEngineRunning();
  return (
    <SettingsSection title="Diagnostics">
      <SettingsRow
        label="Engine process"
        control={
          <span className="text-sm text-ink-2" data-testid="help-engine-state">
            {running === null ? 'Loading…' : running ? 'Running' : 'Not running'}
          </span>
        }
      />
      <SettingsRow
        label="Logs"
        hint="Open the vorma log directory in your file browser."
        control={
          <Button size="sm" onClick={() => bridge!.app.revealLogs().catch(toastFailure("Couldn't open the log folder"))}>
            Open folder
          </Button>
        }
      />
      <SettingsRow
        label="Diagnostic info"
        hint="Copy a short summary of your install (version, OS, engine state) to share in a support thread."
        control={<CopyDiagnostics />}
      />
    </SettingsSection>
  );
}
