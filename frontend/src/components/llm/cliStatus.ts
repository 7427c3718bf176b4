// The command-line agents' status ("claude", "codex"), shared by the whole
// window: each tool is checked once, a check in flight is reused, and views
// that want fresh answers ask for a re-check of the checked tools whenever
// the window regains focus.
//
//   useCliStatus(['claude'], check).claude?.available
//   useCliRecheckOnFocus(check);   // while the settings view is shown
import { useEffect } from 'react';
import { create } from 'zustand';
import { isRecord, str } from '../../stores/backend';

export type CliTool = 'claude' | 'codex';

export interface CliSignIn {
  state: string;
  label: string | null;
  action: string | null;
  command: string;
}

export interface CliStatus {
  available: boolean;
  version: string | null;
  signIn: CliSignIn;
}

/** Runs the back end's check of one tool. */
export type CliChecker = (tool: CliTool) => Promise<unknown>;

/** What a failed (or unreadable) check counts as. */
export const FAILED_CLI_STATUS: CliStatus = Object.freeze({
  available: false,
  version: null,
  signIn: Object.freeze({ state: 'unknown', label: null, action: null, command: '' }),
});

/** The tool a command-line provider runs, or null for other providers. */
export function cliToolOf(provider: string): CliTool | null {
  return provider === 'claudeCli' ? 'claude' : provider === 'codex' ? 'codex' : null;
}

export function readCliStatus(value: unknown): CliStatus {
  if (!isRecord(value) || typeof value.available !== 'boolean') return FAILED_CLI_STATUS;
  const s = isRecord(value.signIn) ? value.signIn : {};
  return {
    available: value.available,
    version: str(value.version),
    signIn: { state: str(s.state) ?? 'unknown', label: str(s.label), action: str(s.action), command: str(s.command) ?? '' },
  };
}

interface CliStatusState {
  statuses: Partial<Record<CliTool, CliStatus>>;
  /** The checks under way; a second ask while one runs gets the same promise. */
  inFlight: Partial<Record<CliTool, Promise<CliStatus>>>;
}

export const useCliStatusStore = create<CliStatusState>()(() => ({ statuses: {}, inFlight: {} }));

/** Checks the tool now (joining a check under way); never rejects. */
export function checkCliTool(tool: CliTool, check: CliChecker): Promise<CliStatus> {
  const running = useCliStatusStore.getState().inFlight[tool];
  if (running) return running;
  const promise = Promise.resolve()
    .then(() => check(tool))
    .then(readCliStatus, () => FAILED_CLI_STATUS)
    .then((status) => {
      useCliStatusStore.setState((s) => ({
        statuses: { ...s.statuses, [tool]: status },
        inFlight: { ...s.inFlight, [tool]: undefined },
      }));
      return status;
    });
  useCliStatusStore.setState((s) => ({ inFlight: { ...s.inFlight, [tool]: promise } }));
  return promise;
}

/** The tool's status once known; checks it the first time it is asked for. */
export function ensureCliStatus(tool: CliTool, check: CliChecker): Promise<CliStatus> {
  const { statuses, inFlight } = useCliStatusStore.getState();
  const known = statuses[tool];
  if (known) return Promise.resolve(known);
  return inFlight[tool] ?? checkCliTool(tool, check);
}

/** Checks again every tool already checked. */
export function recheckCheckedTools(check: CliChecker): void {
  for (const tool of Object.keys(useCliStatusStore.getState().statuses) as CliTool[]) void checkCliTool(tool, check);
}

/** The statuses of `tools`, each checked once for the window. */
export function useCliStatus(tools: readonly CliTool[], check: CliChecker | null) {
  const wanted = tools.join(',');
  useEffect(() => {
    if (!check || !wanted) return;
    for (const tool of wanted.split(',') as CliTool[]) void ensureCliStatus(tool, check);
  }, [wanted, check]);
  return useCliStatusStore((s) => s.statuses);
}

/** While mounted, every regained window focus re-checks the tools already checked. */
export function useCliRecheckOnFocus(check: CliChecker | null, enabled = true): void {
  useEffect(() => {
    if (!check || !enabled) return;
    const onFocus = () => recheckCheckedTools(check);
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [check, enabled]);
}

/** Forgets every status (tests and a fresh page). */
export function resetCliStatus(): void {
  useCliStatusStore.setState({ statuses: {}, inFlight: {} });
}
