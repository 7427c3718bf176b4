// What the window shows while there is no assistant to ask: why, and the way
// to set one up.
import { Button } from '../../components/shared';
import { logFailure, useAssistant } from './AssistantContext';
import type { EarLook } from './types';

export function SetupPanel({ look }: { look: EarLook }) {
  const { settings } = useAssistant();
  if (look.name && !look.needsFolder)
    return (
      <div data-testid="setup-panel" className="py-3 text-sm">
        <p className="text-ink">{`${look.name} is off for this meeting.`}</p>
        <p className="text-ink-3">You can turn it back on from the meeting's settings.</p>
      </div>
    );
  const named = Boolean(look.name);
  return (
    <div data-testid="setup-panel" className="flex flex-col gap-2 py-3 text-sm">
      <p className="text-xs text-ink-3">{named ? 'Needs a folder' : 'Not set up yet'}</p>
      <h2 className="font-medium text-ink">
        {named ? `Choose a folder for ${look.name} to work in.` : 'Give it a name and a folder to work in.'}
      </h2>
      <p className="text-ink-2">
        It reads the meeting as it happens and answers when you ask. Everything it does happens in the folder you pick, so
        choose one you would be comfortable handing to a colleague.
      </p>
      <Button
        size="sm"
        kind="primary"
        className="self-start"
        onClick={() => void settings.openTab('Assistant').catch(logFailure('settings'))}
      >
        {named ? 'Choose a folder' : 'Set up the assistant'}
      </Button>
    </div>
  );
}
