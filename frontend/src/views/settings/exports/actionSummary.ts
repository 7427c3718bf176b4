// The grey line under a post-meeting action's name: what it sends and where.
//
//   actionSummary(action) === 'Markdown to me/Notes/{year}, with audio'
import { isDiscordWebhookUrl, isSlackWebhookUrl } from '../../../components/export/webhookAddress';
import { destinationKindOf, knownDestination, knownPayload, type FolderDestination, type PostMeetingAction } from './model';

/** The last two parts of a path of either slash kind, joined with "/". */
export function lastTwoParts(path: string): string {
  return path
    .split(/[\\/]/)
    .filter((part) => part !== '')
    .slice(-2)
    .join('/');
}

/** Where a folder action writes: its folder's last two parts and its subfolder rule. */
export function folderReach(folder: FolderDestination): string {
  if (!folder.directory) return 'no folder chosen';
  const rule = (folder.subfolderTemplate ?? '').replace(/^\/+|\/+$/g, '');
  return rule ? `${lastTwoParts(folder.directory)}/${rule}` : lastTwoParts(folder.directory);
}

function copiedAlong(folder: FolderDestination): string {
  const parts = [folder.audio && 'audio', folder.screenshots && 'screenshots'].filter(Boolean);
  return parts.length === 0 ? '' : `, with ${parts.join(' and ')}`;
}

export function actionSummary(action: PostMeetingAction): string {
  const destination = knownDestination(action);
  if (!destination) return `Not supported by this version of vorma (${destinationKindOf(action)})`;
  const payload = knownPayload(action);
  const markdown = payload?.format === 'document' ? 'Markdown' : 'Unsupported payload';
  switch (destination.kind) {
    case 'folder':
      return `${markdown} to ${folderReach(destination)}${copiedAlong(destination)}`;
    case 'webhook': {
      const label = payload === null ? 'Unsupported payload' : payload.format === 'json' ? 'JSON' : 'Markdown';
      const tls = destination.tlsVerification ? '' : ', TLS check off';
      return `${label} ${destination.method.toUpperCase()} to ${destination.url || 'no URL set'}${tls}`;
    }
    case 'discord':
      return `${markdown} to ${isDiscordWebhookUrl(destination.url) ? 'a Discord channel' : 'no webhook set'}`;
    case 'slack':
      return `${markdown} to ${isSlackWebhookUrl(destination.url) ? 'a Slack channel' : 'no webhook set'}`;
  }
}
