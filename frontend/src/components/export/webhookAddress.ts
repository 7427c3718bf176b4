// Which addresses count as Discord and Slack web hooks. The hosts are this
// build's configuration; an address must be https and name the hook's path.
//
//   isDiscordWebhookUrl('https://discord.com/api/webhooks/1/abc') === true

/** Discord's domains; a subdomain of either (canary, ptb) counts too. */
export const DISCORD_WEBHOOK_DOMAINS: readonly string[] = ['discord.com', 'discordapp.com'];
export const DISCORD_WEBHOOK_PATH = '/api/webhooks/';

/** Slack's one web-hook host, exactly. */
export const SLACK_WEBHOOK_HOST = 'hooks.slack.com';
export const SLACK_WEBHOOK_PATHS: readonly string[] = ['/services/', '/triggers/'];

function httpsUrl(text: unknown): URL | null {
  if (typeof text !== 'string') return null;
  try {
    const url = new URL(text);
    return url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export function isDiscordWebhookUrl(text: unknown): boolean {
  const url = httpsUrl(text);
  if (!url) return false;
  const host = url.hostname.toLowerCase();
  return (
    DISCORD_WEBHOOK_DOMAINS.some((d) => host === d || host.endsWith(`.${d}`)) &&
    url.pathname.startsWith(DISCORD_WEBHOOK_PATH)
  );
}

export function isSlackWebhookUrl(text: unknown): boolean {
  const url = httpsUrl(text);
  if (!url) return false;
  return url.hostname.toLowerCase() === SLACK_WEBHOOK_HOST && SLACK_WEBHOOK_PATHS.some((p) => url.pathname.startsWith(p));
}

/** How an address of each service starts, for placeholders and error texts. */
export const DISCORD_WEBHOOK_PREFIX = `https://${DISCORD_WEBHOOK_DOMAINS[0]}${DISCORD_WEBHOOK_PATH}`;
export const SLACK_WEBHOOK_PREFIX = `https://${SLACK_WEBHOOK_HOST}${SLACK_WEBHOOK_PATHS[0]}`;
