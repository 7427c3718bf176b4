// The sign-in line of the assistant's command-line tool: its label, the
// button that puts it right and a re-check, shown only while the tool's
// status has something to say.
//   <BackendSignIn tool="claude" />
import { useMemo } from 'react';
import { Button, Tooltip } from '../../../components/shared';
import {
  checkCliTool,
  useCliRecheckOnFocus,
  useCliStatus,
  useCliStatusStore,
  type CliChecker,
  type CliTool,
} from '../../../components/llm/cliStatus';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';

export function BackendSignIn({ tool }: { tool: CliTool }) {
  const { bridge } = usePage();
  const checker = useMemo<CliChecker | null>(
    () => (bridge ? (t: CliTool) => (t === 'claude' ? bridge.settings.checkClaudeCli() : bridge.settings.checkCodexCli()) : null),
    [bridge],
  );
  const status = useCliStatus([tool], checker)[tool];
  const checking = useCliStatusStore((s) => s.inFlight[tool] !== undefined);
  useCliRecheckOnFocus(checker);
  if (!status?.signIn.label) return null;
  const { state, label, action, command } = status.signIn;
  const recheck = () => checker && void checkCliTool(tool, checker);
  const openFix = () => {
    bridge?.settings
      .openCliFix(tool, state)
      .catch(toastFailure(state === 'notInstalled' ? "Couldn't open the install page" : "Couldn't open the sign-in window"));
  };
  return (
    <span className="mt-1 flex flex-wrap items-center gap-2" data-testid="backend-sign-in">
      <span>{label}</span>
      {action && state !== 'timedOut' && (
        <Tooltip content={command}>
          <Button size="sm" onClick={openFix}>
            {action}
          </Button>
        </Tooltip>
      )}
      {action && (
        <Button size="sm" kind="ghost" disabled={checking} onClick={recheck}>
          {checking ? 'Checking…' : state === 'timedOut' ? action : 'Check again'}
        </Button>
      )}
    </span>
  );
}
