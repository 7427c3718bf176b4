// One post-meeting action: a header with its icon, name and summary, its
// Auto-export switch and its move and delete buttons; opened, its name and
// its destination's editor.
import type { ReactNode } from 'react';
import { ArrowDown, ArrowUp, ChevronDown, ChevronRight } from 'lucide-react';
import { DESTINATION_ICONS } from '../../../components/export/destinationIcons';
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import { AutosaveText, SettingsStackedRow } from '../../../components/settings';
import { IconButton, Switch, Tooltip } from '../../../components/shared';
import { DeleteIconButton } from './DeleteIconButton';
import { actionSummary } from './actionSummary';
import { ChatEditor } from './ChatEditor';
import { FolderEditor } from './FolderEditor';
import { actionName, knownDestination, knownPayload, supportedKind, type PostMeetingAction } from './model';
import { useActionUpdate } from './useActionUpdate';
import { WebhookEditor } from './WebhookEditor';

export interface ActionRowProps {
  action: PostMeetingAction;
  actions: readonly PostMeetingAction[];
  templates: readonly DocumentTemplateRef[];
  defaultTemplateId: string | null;
  recordingAudio: boolean;
  expanded: boolean;
  first: boolean;
  last: boolean;
  onToggle(): void;
  onMove(by: -1 | 1): void;
  onDelete(): void;
}

export function ActionRow(props: ActionRowProps) {
  const { action, expanded, first, last, onToggle, onMove } = props;
  const updateAction = useActionUpdate();
  const kind = supportedKind(action);
  const object = action.name || 'action';
  const autoTip = action.enabled ? 'Runs automatically when a recording ends' : 'Turn on to run automatically when a recording ends';

  return (
    <div className="border-t border-line first:border-t-0" data-testid="export-action" data-action-id={action.id}>
      <div className="flex items-center gap-2 px-3 py-2.5">
        <button
          type="button"
          aria-expanded={expanded}
          className="flex min-w-0 flex-1 items-center gap-2 text-left"
          onClick={onToggle}
        >
          {expanded ? <ChevronDown size={14} aria-hidden className="shrink-0 text-ink-3" /> : <ChevronRight size={14} aria-hidden className="shrink-0 text-ink-3" />}
          {kind && <span className="shrink-0 text-ink-2">{DESTINATION_ICONS[kind]}</span>}
          <span className="min-w-0">
            <span className="block truncate text-sm text-ink" data-testid="export-action-name">
              {actionName(action)}
            </span>
            <span className="block truncate text-xs text-ink-3" data-testid="export-action-summary">
              {actionSummary(action)}
            </span>
          </span>
        </button>
        <span className="text-xs text-ink-3">Auto-export</span>
        <Tooltip content={autoTip}>
          <span>
            <Switch
              aria-label={`Auto-export with ${object}`}
              checked={action.enabled}
              disabled={kind === null}
              onChange={(enabled) => updateAction(action.id, { enabled })}
            />
          </span>
        </Tooltip>
        <IconButton icon={<ArrowUp size={13} aria-hidden />} label={`Move ${object} up the list`} disabled={first} onClick={() => onMove(-1)} />
        <IconButton icon={<ArrowDown size={13} aria-hidden />} label={`Move ${object} down the list`} disabled={last} onClick={() => onMove(1)} />
        <DeleteIconButton object={object} onDelete={props.onDelete} />
      </div>
      {expanded && <div className="border-t border-line bg-bg/40">{kind ? <ActionEditor {...props} update={(p) => updateAction(action.id, p)} /> : <Unsupported />}</div>}
    </div>
  );
}

function Unsupported() {
  return (
    <p className="px-4 py-3 text-sm text-ink-2">
      This action was set up by a newer version of vorma. It stays exactly as it is and never runs here. Update vorma to use it, or delete it.
    </p>
  );
}

function ActionEditor({ action, actions, templates, defaultTemplateId, recordingAudio, update }: ActionRowProps & { update(p: Record<string, unknown>): void }) {
  const destination = knownDestination(action)!;
  const payload = knownPayload(action)!;
  let editor: ReactNode;
  if (destination.kind === 'folder')
    editor = (
      <FolderEditor
        action={action}
        folder={destination}
        payload={payload}
        actions={actions}
        templates={templates}
        defaultTemplateId={defaultTemplateId}
        recordingAudio={recordingAudio}
        update={update}
      />
    );
  else if (destination.kind === 'webhook')
    editor = <WebhookEditor actionId={action.id} hook={destination} payload={payload} templates={templates} defaultTemplateId={defaultTemplateId} update={update} />;
  else editor = <ChatEditor actionId={action.id} chat={destination} payload={payload} templates={templates} defaultTemplateId={defaultTemplateId} update={update} />;
  return (
    <>
      <SettingsStackedRow label="Name">
        <AutosaveText aria-label="Action name" value={action.name} commit={(name) => update({ name: name ?? '' })} />
      </SettingsStackedRow>
      {editor}
    </>
  );
}
