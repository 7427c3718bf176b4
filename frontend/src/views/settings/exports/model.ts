// The post-meeting actions of the settings document as the Exports tab edits
// them. Destinations and payloads of kinds this build does not know are kept
// as they are: the tab shows them but never rewrites them.
//
//   const actions = actionsOf(settings);  if (isSupported(actions[0])) …
import type { Settings } from '../../../stores/settingsStore';
import type { DestinationKind } from '../../../components/export/postMeetingActions';

export type Fields = Record<string, unknown>;

export interface FolderDestination {
  kind: 'folder';
  directory: string | null;
  subfolderTemplate: string | null;
  filenameTemplate: string | null;
  audio: boolean;
  screenshots: boolean;
  renameOnTitleChange: boolean;
}

export interface WebhookDestination {
  kind: 'webhook';
  url: string | null;
  method: 'put' | 'post';
  tlsVerification: boolean;
}

export interface ChatDestination {
  kind: 'discord' | 'slack';
  url: string | null;
}

export type KnownDestination = FolderDestination | WebhookDestination | ChatDestination;

export const JSON_SECTIONS = ['notes', 'summary', 'actionPoints', 'chapters', 'transcript', 'timestamps', 'tags'] as const;
export type JsonSection = (typeof JSON_SECTIONS)[number];
export type JsonSections = Record<JsonSection, boolean>;

export type Payload =
  | { format: 'document'; templateId: string | null }
  | { format: 'json'; sections: JsonSections; dateFormat: 'localized' | 'iso8601' };

export interface PostMeetingAction {
  id: string;
  name: string;
  enabled: boolean;
  /** The stored destination; read it with `knownDestination`. */
  destination: Fields;
  /** The stored payload; read it with `knownPayload`. */
  payload: Fields;
}

const isObject = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

export function actionsOf(settings: Settings | null): PostMeetingAction[] {
  const list = settings?.postMeetingActions;
  if (!Array.isArray(list)) return [];
  return list
    .filter((a): a is Fields => isObject(a) && typeof a.id === 'string')
    .map((a) => ({
      id: a.id as string,
      name: text(a.name) ?? '',
      enabled: a.enabled === true,
      destination: isObject(a.destination) ? a.destination : {},
      payload: isObject(a.payload) ? a.payload : {},
    }));
}

/** The destination's kind as stored ("" when it has none). */
export const destinationKindOf = (action: PostMeetingAction): string => text(action.destination.kind) ?? '';

export function knownDestination(action: PostMeetingAction): KnownDestination | null {
  const d = action.destination;
  switch (d.kind) {
    case 'folder':
      return {
        kind: 'folder',
        directory: text(d.directory),
        subfolderTemplate: text(d.subfolderTemplate),
        filenameTemplate: text(d.filenameTemplate),
        audio: d.audio === true,
        screenshots: d.screenshots === true,
        renameOnTitleChange: d.renameOnTitleChange === true,
      };
    case 'webhook':
      return { kind: 'webhook', url: text(d.url), method: d.method === 'post' ? 'post' : 'put', tlsVerification: d.tlsVerification !== false };
    case 'discord':
    case 'slack':
      return { kind: d.kind, url: text(d.url) };
    default:
      return null;
  }
}

export function knownPayload(action: PostMeetingAction): Payload | null {
  const p = action.payload;
  if (p.format === 'document') return { format: 'document', templateId: text(p.templateId) };
  if (p.format !== 'json') return null;
  const stored = isObject(p.sections) ? p.sections : {};
  const sections = Object.fromEntries(JSON_SECTIONS.map((s) => [s, stored[s] === true])) as JsonSections;
  return { format: 'json', sections, dateFormat: p.dateFormat === 'iso8601' ? 'iso8601' : 'localized' };
}

/** Runs here: a destination of one of the four kinds and a payload of one of the two formats. */
export const isSupported = (action: PostMeetingAction): boolean =>
  knownDestination(action) !== null && knownPayload(action) !== null;

export const supportedKind = (action: PostMeetingAction): DestinationKind | null =>
  isSupported(action) ? (knownDestination(action)!.kind as DestinationKind) : null;

/** The name shown for an action. */
export const actionName = (action: { name: string }): string => action.name || 'Untitled action';
