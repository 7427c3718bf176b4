// The settings' document templates and post-meeting actions as the export
// and send-to menus offer them: only actions that can run, each with the
// label of what it sends.
//
//   const rows = usableActions(settings);  // [{ id, name, kind: 'slack', payloadLabel: 'JSON' }]
import type { Settings } from '../../stores/settingsStore';
import { isDiscordWebhookUrl, isSlackWebhookUrl } from './webhookAddress';

export type DestinationKind = 'folder' | 'webhook' | 'slack' | 'discord';

export interface DocumentTemplateRef {
  id: string;
  name: string;
  /** The template text; empty when the stored one is not text. */
  body: string;
}

export interface SendableAction {
  id: string;
  /** The action's name, or "Untitled action". */
  name: string;
  kind: DestinationKind;
  /** "JSON", the document template's name, or empty. */
  payloadLabel: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

export function documentTemplates(settings: Settings | null): DocumentTemplateRef[] {
  const list = settings?.documentTemplates;
  if (!Array.isArray(list)) return [];
  return list
    .filter((t): t is Record<string, unknown> => isObject(t) && typeof t.id === 'string')
    .map((t) => ({
      id: t.id as string,
      name: typeof t.name === 'string' ? t.name : '',
      body: typeof t.body === 'string' ? t.body : '',
    }));
}

export function defaultTemplateId(settings: Settings | null): string | null {
  const id = settings?.defaultTemplateId;
  return typeof id === 'string' ? id : null;
}

/** Whether a destination is of a known kind and has what it needs to run. */
export function destinationComplete(destination: unknown): destination is { kind: DestinationKind } {
  if (!isObject(destination)) return false;
  switch (destination.kind) {
    case 'folder':
      return filled(destination.directory);
    case 'webhook':
      return filled(destination.url);
    case 'discord':
      return isDiscordWebhookUrl(destination.url);
    case 'slack':
      return isSlackWebhookUrl(destination.url);
    default:
      return false;
  }
}

function payloadLabel(payload: Record<string, unknown>, settings: Settings | null): string {
  if (payload.format === 'json') return 'JSON';
  const templates = documentTemplates(settings);
  const named = (id: unknown) => (typeof id === 'string' ? templates.find((t) => t.id === id) : undefined);
  return (named(payload.templateId) ?? named(defaultTemplateId(settings)))?.name ?? '';
}

/** The post-meeting actions that can run now, in their stored order. */
export function usableActions(settings: Settings | null): SendableAction[] {
  const list = settings?.postMeetingActions;
  if (!Array.isArray(list)) return [];
  const out: SendableAction[] = [];
  for (const action of list) {
    if (!isObject(action) || typeof action.id !== 'string') continue;
    const { destination, payload } = action;
    if (!destinationComplete(destination)) continue;
    if (!isObject(payload) || (payload.format !== 'document' && payload.format !== 'json')) continue;
    out.push({
      id: action.id,
      name: filled(action.name) ? action.name : 'Untitled action',
      kind: destination.kind,
      payloadLabel: payloadLabel(payload, settings),
    });
  }
  return out;
}
