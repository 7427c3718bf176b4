// What outside AI clients may do with the library: one toggle per key of
// `mcpPermissions`, each writing only its own key.
//   update(permissionPartial('readMeetings', false))
import { isRecord } from '../../../stores/backend';
import type { Settings } from '../../../stores/settingsStore';

export type McpPermission = 'readMeetings' | 'readDictations' | 'editMeetings' | 'scheduleMeetings' | 'importFiles';

export const MCP_PERMISSIONS: readonly { key: McpPermission; label: string; hint: string }[] = [
  { key: 'readMeetings', label: 'Read meetings', hint: 'Transcripts, summaries, chapters, action points and notes' },
  { key: 'readDictations', label: 'Read dictations', hint: "What you've dictated" },
  { key: 'editMeetings', label: 'Edit meetings', hint: 'Titles, summaries, chapters, tags, notes and action points' },
  { key: 'scheduleMeetings', label: 'Schedule meetings', hint: "Add and remove meetings on vorma's calendar" },
  {
    key: 'importFiles',
    label: 'Import files',
    hint: 'Add an audio or video file from this computer as a new meeting. Only available to local apps.',
  },
];

/** The partial document that sets one permission; the others stay as stored. */
export function permissionPartial(key: McpPermission, on: boolean): Settings {
  return { mcpPermissions: { [key]: on } };
}

export function permissionOn(settings: Settings, key: McpPermission): boolean {
  return isRecord(settings.mcpPermissions) && settings.mcpPermissions[key] === true;
}
