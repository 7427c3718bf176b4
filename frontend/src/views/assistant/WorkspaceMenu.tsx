// The list of folders the assistant can work in, with "Add folder".
import { Check, Plus } from 'lucide-react';
import { forwardRef } from 'react';
import { showFailure, useAssistant } from './AssistantContext';
import type { WorkspaceMenu as Menu } from './types';

interface Props {
  menu: Menu | null;
  onDone(): void;
}

export const WorkspaceMenu = forwardRef<HTMLDivElement, Props>(function WorkspaceMenu({ menu, onDone }, ref) {
  const { agent } = useAssistant();
  const pick = (id: string) => {
    onDone();
    if (id === menu?.current) return;
    agent.switchWorkspace(id).catch((error: unknown) => {
      console.error('[agent] switch workspace', error);
      showFailure(undefined, "Couldn't switch to that folder.");
    });
  };
  const add = () => {
    onDone();
    agent
      .pickFolder()
      .then((dir) => (typeof dir === 'string' && dir !== '' ? agent.addWorkspace(dir) : null))
      .catch((error: unknown) => showFailure(error, "Couldn't add that folder."));
  };
  return (
    <div
      ref={ref}
      role="menu"
      aria-label="Folders the assistant works in"
      data-testid="workspace-menu"
      className="rounded-lg border border-line bg-elevated p-1 shadow-lg"
    >
      <ul className="max-h-[12rem] overflow-y-auto">
        {(menu?.workspaces ?? []).map((w) => (
          <li key={w.id}>
            <button type="button" role="menuitem" className="flex h-8 w-full items-center gap-2 rounded px-2 text-left text-sm hover:bg-hover" onClick={() => pick(w.id)}>
              <span className="w-4 shrink-0">{w.id === menu?.current && <Check aria-label="Current" className="size-3.5" />}</span>
              <span className="shrink-0 truncate text-ink">{w.name}</span>
              {/* Cut from the left so the end of the path shows. */}
              <span className="ml-auto min-w-0 truncate text-right text-xs text-ink-3" style={{ direction: 'rtl' }} title={w.dir}>
                <bdi>{w.dir}</bdi>
              </span>
            </button>
          </li>
        ))}
      </ul>
      <button type="button" role="menuitem" className="flex h-8 w-full items-center gap-2 rounded px-2 text-sm text-ink-2 hover:bg-hover" onClick={add}>
        <Plus className="size-3.5" aria-hidden />
        Add folder
      </button>
    </div>
  );
});
