// The remote relay's status as the MCP tab reads it, and the texts built
// from it: the linked-apps link, each app's line and the sign-in code hint.
//   linkedAppsText(2) === '2 linked apps'
import { isRecord, num, str } from '../../../stores/backend';
import { shortDate } from '../../../format/dates';

export interface LinkedApp {
  id: string;
  client: string;
  /** Seconds since the epoch. */
  linkedAt: number;
  writes: boolean;
}

export interface RelayStatus {
  available: boolean;
  enabled: boolean;
  connected: boolean;
  serverUrl: string;
  addToClaudeUrl: string;
  linkCode: { code: string; expiresAt: number } | null;
  apps: LinkedApp[];
}

export function readRelayStatus(value: unknown): RelayStatus | null {
  if (!isRecord(value)) return null;
  const code = isRecord(value.linkCode) ? str(value.linkCode.code) : null;
  const apps = (Array.isArray(value.apps) ? value.apps : []).filter(isRecord).map((a) => ({
    id: str(a.id) ?? '',
    client: str(a.client) ?? '',
    linkedAt: num(a.linkedAt) ?? 0,
    writes: a.writes === true,
  }));
  return {
    available: value.available === true,
    enabled: value.enabled === true,
    connected: value.connected === true,
    serverUrl: str(value.serverUrl) ?? '',
    addToClaudeUrl: str(value.addToClaudeUrl) ?? '',
    linkCode: code ? { code, expiresAt: isRecord(value.linkCode) ? (num(value.linkCode.expiresAt) ?? 0) : 0 } : null,
    apps: apps.filter((a) => a.id !== ''),
  };
}

export function linkedAppsText(count: number): string {
  return count === 1 ? '1 linked app' : `${count} linked apps`;
}

/** "Linked 3 Mar", with the read-only remark for an app that may not write. */
export function linkedAppLine(app: LinkedApp, locale?: string): string {
  const line = `Linked ${shortDate(app.linkedAt, { omitYear: true }, locale)}`;
  return app.writes ? line : `${line}. Can only read; link it again to let it make changes.`;
}

export function codeHint(status: Pick<RelayStatus, 'linkCode' | 'enabled' | 'connected'>): string {
  if (status.linkCode) return 'Expires in 10 minutes.';
  if (status.enabled && !status.connected) return "Connecting to vorma's servers…";
  return 'Your AI will ask for a code when you add vorma.';
}
