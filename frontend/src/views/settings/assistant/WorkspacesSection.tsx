// "Where it works": the folders the assistant may work in, one open at a
// time, and adding one through the folder picker.
import { useState } from 'react';
import { Button } from '../../../components/shared';
import { SettingsSection } from '../../../components/settings';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { readAgents, type AgentBackend, type AgentSettings } from './agents';
import { WorkspaceRow } from './WorkspaceRow';

export function WorkspacesSection({ agents, backend }: { agents: AgentSettings; backend: AgentBackend }) {
  const { bridge } = usePage();
  const [expanded, setExpanded] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const { workspaces, activeId } = agents;

  const add = () => {
    if (!bridge || adding) return;
    const first = workspaces.length === 0;
    setAdding(true);
    bridge.fileExport
      .pickDirectory()
      .then(async (dir) => {
        if (typeof dir !== 'string' || dir === '') return;
        const doc = await bridge.settings.addAgentWorkspace(dir);
        // The first folder opens, so its settings are in view.
        if (first) setExpanded(readAgents(doc as Settings).activeId);
      })
      .catch(toastFailure("Couldn't add the folder"))
      .finally(() => setAdding(false));
  };

  if (workspaces.length === 0)
    return (
      <SettingsSection title="Where it works" testId="assistant-folders">
        <div className="flex items-center justify-between gap-4 px-4 py-3">
          <p className="text-sm text-ink-2">Pick the folder it works in. It can read and edit files there.</p>
          <Button kind="primary" size="sm" disabled={adding} onClick={add}>
            Choose folder
          </Button>
        </div>
      </SettingsSection>
    );

  return (
    <SettingsSection title="Where it works" testId="assistant-folders">
      {workspaces.map((w) => (
        <WorkspaceRow
          key={w.id}
          workspace={w}
          backend={backend}
          active={w.id === activeId}
          expanded={expanded === w.id}
          setExpanded={(open) => setExpanded(open ? w.id : null)}
        />
      ))}
      <div className="border-t border-line px-4 py-3">
        <Button size="sm" disabled={adding} onClick={add}>
          Add folder
        </Button>
      </div>
    </SettingsSection>
  );
}
