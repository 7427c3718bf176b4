// The five kinds of post-meeting action that "Add action" offers. Every new
// action starts switched off, so nothing runs until the user sets it up.
//
//   const action = presetAction('slack', crypto.randomUUID(), existingNames);
import type { PostMeetingAction } from './model';
import { uniqueName } from '../uniqueName';

export type PresetId = 'folder-document' | 'webhook-document' | 'webhook-json' | 'discord' | 'slack';

export interface Preset {
  id: PresetId;
  label: string;
  hint: string;
  name: string;
  destination: Record<string, unknown>;
  payload: Record<string, unknown>;
}

const WEBHOOK = { kind: 'webhook', url: null, method: 'put', tlsVerification: true };
const DOCUMENT = { format: 'document', templateId: null };

export const PRESETS: readonly Preset[] = [
  {
    id: 'folder-document',
    label: 'Export to a markdown file',
    hint: 'Write the notes into a folder on disk.',
    name: 'Markdown file',
    destination: {
      kind: 'folder',
      directory: null,
      subfolderTemplate: null,
      filenameTemplate: null,
      audio: false,
      screenshots: false,
      renameOnTitleChange: false,
    },
    payload: DOCUMENT,
  },
  {
    id: 'webhook-document',
    label: 'Send markdown to a webhook',
    hint: 'Deliver the notes to an HTTP endpoint as a markdown document.',
    name: 'Markdown webhook',
    destination: WEBHOOK,
    payload: DOCUMENT,
  },
  {
    id: 'webhook-json',
    label: 'Send JSON to a webhook',
    hint: 'Deliver structured meeting data an app or automation can parse.',
    name: 'JSON webhook',
    destination: WEBHOOK,
    payload: {
      format: 'json',
      sections: { notes: false, summary: false, actionPoints: false, chapters: false, transcript: true, timestamps: true, tags: false },
      dateFormat: 'localized',
    },
  },
  {
    id: 'discord',
    label: 'Send to Discord',
    hint: 'Post the notes to a channel through a Discord webhook.',
    name: 'Discord',
    destination: { kind: 'discord', url: null },
    payload: DOCUMENT,
  },
  {
    id: 'slack',
    label: 'Send to Slack',
    hint: 'Post the notes to a channel through a Slack incoming webhook.',
    name: 'Slack',
    destination: { kind: 'slack', url: null },
    payload: DOCUMENT,
  },
];

export function presetAction(preset: Preset, id: string, takenNames: readonly string[]): PostMeetingAction {
  return {
    id,
    name: uniqueName(preset.name, takenNames),
    enabled: false,
    destination: structuredClone(preset.destination),
    payload: structuredClone(preset.payload),
  };
}
