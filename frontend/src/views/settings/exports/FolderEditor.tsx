// The editor of a folder action: where files go, what is copied along, how
// files are named, which template lays them out, and a one-shot backfill.
import { FolderOpen, X } from 'lucide-react';
import type { DocumentTemplateRef } from '../../../components/export/postMeetingActions';
import { SettingsRow } from '../../../components/settings';
import { Button, IconButton, Switch } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { BackfillRow } from './BackfillRow';
import { FileRulesRows } from './FileRulesRows';
import { audioHint, folderButtonLabel, folderHint } from './folderTexts';
import type { FolderDestination, Payload, PostMeetingAction } from './model';
import { TemplateChoice } from './TemplateChoice';

export interface FolderEditorProps {
  action: PostMeetingAction;
  folder: FolderDestination;
  payload: Payload;
  actions: readonly PostMeetingAction[];
  templates: readonly DocumentTemplateRef[];
  defaultTemplateId: string | null;
  recordingAudio: boolean;
  update(partial: Record<string, unknown>): void;
}

export function FolderEditor({ action, folder, payload, actions, templates, defaultTemplateId, recordingAudio, update }: FolderEditorProps) {
  const fileExport = usePage().bridge!.fileExport;
  const destination = (fields: Record<string, unknown>) => update({ destination: fields });
  const pick = () =>
    fileExport.pickDirectory().then((dir) => {
      if (typeof dir === 'string' && dir !== '') destination({ directory: dir });
    }, toastFailure("Couldn't choose the folder"));

  return (
    <>
      <SettingsRow
        label="Folder"
        hint={folderHint(folder.directory)}
        control={
          <>
            <Button size="sm" onClick={() => void pick()} title={folder.directory ?? undefined} data-testid="folder-choose">
              <FolderOpen size={13} aria-hidden />
              {folderButtonLabel(folder.directory)}
            </Button>
            {folder.directory && <IconButton icon={<X size={13} aria-hidden />} label="Clear folder" onClick={() => destination({ directory: null })} />}
          </>
        }
      />
      <SettingsRow
        label="Rename the file if the recording is renamed"
        hint="When you rename a meeting, or the AI generates a new title, rename the already-exported file to match."
        control={
          <Switch
            aria-label="Rename the file if the recording is renamed"
            checked={folder.renameOnTitleChange}
            onChange={(on) => destination({ renameOnTitleChange: on })}
          />
        }
      />
      <SettingsRow
        label="Audio recording"
        hint={audioHint(recordingAudio)}
        muted={!recordingAudio}
        control={
          <Switch aria-label="Include audio recording" checked={folder.audio} disabled={!recordingAudio} onChange={(on) => destination({ audio: on })} />
        }
      />
      <SettingsRow
        label="Screenshots"
        hint="Copy the screenshots to this folder and show them in the transcript."
        control={<Switch aria-label="Include screenshots" checked={folder.screenshots} onChange={(on) => destination({ screenshots: on })} />}
      />
      <FileRulesRows action={action} folder={folder} actions={actions} update={update} />
      <TemplateChoice
        actionId={action.id}
        templateId={payload.format === 'document' ? payload.templateId : null}
        templates={templates}
        defaultTemplateId={defaultTemplateId}
        onChoose={(templateId) => update({ payload: { format: 'document', templateId } })}
      />
      {folder.directory && <BackfillRow actionId={action.id} directory={folder.directory} />}
    </>
  );
}
