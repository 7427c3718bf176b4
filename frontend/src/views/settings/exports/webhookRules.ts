// The checks and requests of a web-hook action's credentials and tests: which
// custom header rows would not be sent, what "Save" stores, and the request
// "Send test" makes for each destination.
//
//   headerWarning({ name: 'Authorization', value: 'x' }) === "This header is set automatically and won't be sent."

export interface HeaderRow {
  name: string;
  value: string;
}

/** Letters, digits and !#$%&'*+.^_`|~- : the characters of an HTTP header name. */
const TOKEN = /^[A-Za-z0-9!#$%&'*+.^_`|~-]+$/;
/** Tab and printable ASCII: what a header value may hold. */
const VALUE = /^[\t\x20-\x7e]*$/;
const AUTOMATIC = new Set(['content-type', 'authorization']);

export function headerWarning(row: HeaderRow): string | null {
  const name = row.name.trim();
  if (AUTOMATIC.has(name.toLowerCase())) return "This header is set automatically and won't be sent.";
  if (name !== '' && !TOKEN.test(name)) return "Invalid header name, so this row won't be sent.";
  if (!VALUE.test(row.value)) return "Invalid header value, so this row won't be sent.";
  return null;
}

export function headersDiffer(rows: readonly HeaderRow[], saved: readonly HeaderRow[]): boolean {
  return rows.length !== saved.length || rows.some((r, i) => r.name !== saved[i]!.name || r.value !== saved[i]!.value);
}

/** The rows "Save" stores: names trimmed, rows without a name dropped. */
export function headersToSave(rows: readonly HeaderRow[]): HeaderRow[] {
  return rows.map((r) => ({ name: r.name.trim(), value: r.value })).filter((r) => r.name !== '');
}

/** The stored headers as rows; anything else in the answer is left out. */
export function headerRowsOf(answer: unknown): HeaderRow[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((h): h is HeaderRow => typeof h?.name === 'string' && typeof h?.value === 'string')
    .map((h) => ({ name: h.name, value: h.value }));
}

const LOOPBACK_IPV4 = /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

/**
 * The warning of a saved address that is plain http to another machine: the
 * program never sends the Authorization header or custom headers there.
 */
export function unencryptedCredentialsWarning(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  if (parsed.protocol !== 'http:') return null;
  const host = parsed.hostname.toLowerCase();
  if (host === 'localhost' || host === '[::1]' || LOOPBACK_IPV4.test(host)) return null;
  return "This address is plain http to another computer, so the Authorization header and custom headers won't be sent and a request with them fails. Use an https address.";
}

export interface TestRequest {
  url: string;
  method: string;
  authHeader: string | null;
  headers: HeaderRow[];
  body: string;
  contentType: string;
  tlsVerification: boolean;
}

export function webhookTestRequest(
  hook: { url: string; method: 'put' | 'post'; tlsVerification: boolean; json: boolean },
  authHeader: string | null,
  headers: HeaderRow[],
): TestRequest {
  return {
    url: hook.url,
    method: hook.method.toUpperCase(),
    authHeader,
    headers,
    tlsVerification: hook.tlsVerification,
    ...(hook.json
      ? { body: '{"test":true}', contentType: 'application/json' }
      : { body: '# Webhook test\n\nThis is a test from vorma.', contentType: 'text/markdown' }),
  };
}

const CHAT_TEST_BODY = {
  discord: { content: '**vorma** can reach this channel.', flags: 4, allowed_mentions: { parse: [] } },
  slack: { text: '*vorma* can reach this channel.', unfurl_links: false, unfurl_media: false },
};

export function chatTestRequest(kind: 'discord' | 'slack', url: string): TestRequest {
  return {
    url,
    method: 'POST',
    authHeader: null,
    headers: [],
    body: JSON.stringify(CHAT_TEST_BODY[kind]),
    contentType: 'application/json',
    tlsVerification: true,
  };
}

export type TestOutcome = { ok: true } | { ok: false; text: string };

/** The answer of `webhook_test` as the row shows it. */
export function testOutcome(answer: unknown): TestOutcome {
  const a = (typeof answer === 'object' && answer !== null ? answer : {}) as { success?: unknown; statusCode?: unknown; error?: unknown };
  if (a.success === true) return { ok: true };
  if (typeof a.error === 'string' && a.error !== '') return { ok: false, text: a.error };
  if (typeof a.statusCode === 'number') return { ok: false, text: `HTTP ${a.statusCode}` };
  return { ok: false, text: 'The test request failed.' };
}

/** A result cut to its first line; the full text goes to the tooltip. */
export const firstLine = (text: string): string => text.split(/\r?\n/, 1)[0]!;
