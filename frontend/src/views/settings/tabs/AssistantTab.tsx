// The Assistant tab of the settings view: the assistant's identity, the
// folders it works in (once it has a name) and its floating window.
import type { TabProps } from '../tabProps';
import { namedIdentity, readAgents } from '../assistant/agents';
import { IdentitySection } from '../assistant/IdentitySection';
import { useVoicePack } from '../assistant/useVoicePack';
import { WindowSection } from '../assistant/WindowSection';
import { WorkspacesSection } from '../assistant/WorkspacesSection';

export function AssistantTab({ settings, update }: TabProps) {
  const agents = readAgents(settings);
  const identity = namedIdentity(agents);
  const pack = useVoicePack();
  return (
    <div data-testid="assistant-tab">
      <IdentitySection settings={settings} update={update} workspaceCount={agents.workspaces.length} voicePackStatus={pack?.status ?? null} />
      {identity && <WorkspacesSection agents={agents} backend={identity.backend} />}
      <WindowSection settings={settings} update={update} pack={pack} />
    </div>
  );
}
