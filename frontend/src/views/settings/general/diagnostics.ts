// The Help tab's diagnostic summary: four lines a user pastes into a support
// thread. The runtime line names the shell this page runs in: the native
// window (GTK with WebKitGTK), or the loopback server's page in a browser.
//   diagnosticText(report, 'gtk') === 'vorma v1.18.0\nPlatform: linux\nEngine: running\nRuntime: gtk (WebKitGTK)'
import { hasGtkHost } from '../../../ipc/transport';
import { isRecord, str } from '../../../stores/backend';

export interface DiagnosticReport {
  version: string;
  environment: string | null;
  platform: string;
  engineRunning: boolean;
}

export type ShellBackend = 'gtk' | 'loopback';

export function readDiagnosticReport(value: unknown): DiagnosticReport | null {
  if (!isRecord(value)) return null;
  return {
    version: str(value.version) ?? 'unknown',
    environment: str(value.environment),
    platform: str(value.platform) ?? 'unknown',
    engineRunning: value.engineRunning === true,
  };
}

/** The native window provides the page's message handler; without it the page is the loopback server's. */
export const shellBackend = (win: object = window): ShellBackend => (hasGtkHost(win) ? 'gtk' : 'loopback');

export const runtimeLine = (shell: ShellBackend) => (shell === 'gtk' ? 'Runtime: gtk (WebKitGTK)' : 'Runtime: loopback');

export function diagnosticText(report: DiagnosticReport, shell: ShellBackend): string {
  return [
    `vorma v${report.version}`,
    `Platform: ${report.platform}`,
    `Engine: ${report.engineRunning ? 'running' : 'not running'}`,
    runtimeLine(shell),
  ].join('\n');
}
