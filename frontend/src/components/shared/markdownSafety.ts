// Markdown written by models, MCP clients and other devices is shown and
// edited here, so it is made safe before any renderer or editor reads it: raw
// HTML stays text and only a few kinds of link keep their address.
//
//   editor.commands.setContent(safeMarkdown(text), { contentType: 'markdown' });

import { openExternal } from './links';

const SAFE_URL = /^(?:https?:|mailto:|#timestamp-)/i;

/** The address when it is a web, e-mail or transcript-time link, else "". */
export function safeUrl(url: string | null | undefined): string {
  const trimmed = (url ?? '').trim();
  return SAFE_URL.test(trimmed) ? trimmed : '';
}

export const isSafeUrl = (url: string | null | undefined) => safeUrl(url) !== '';

/** The time a "#timestamp-…" address points to, in seconds, or null. */
export function timestampSeconds(url: string): number | null {
  const m = /^#timestamp-(?:(\d{1,2}):)?(\d{1,2}):(\d{2})$/.exec(url.trim());
  if (!m) return null;
  return Number(m[1] ?? 0) * 3600 + Number(m[2]) * 60 + Number(m[3]);
}

/** Follows a link the safe way: web and e-mail open outside, transcript times navigate, nothing else. */
export function followLink(url: string, onNavigateToTime?: (seconds: number) => void): void {
  const safe = safeUrl(url);
  if (!safe) return;
  const seconds = timestampSeconds(safe);
  if (seconds !== null) onNavigateToTime?.(seconds);
  else if (!safe.startsWith('#')) openExternal(safe);
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const AUTOLINK = /^<(?:https?:\/\/[^\s<>]*|mailto:[^\s<>]+)>/i;
const INLINE_LINK = /(!?)\[((?:\\.|[^\]\\])*)\]\(\s*(<[^>]*>|[^\s()]*(?:\([^\s()]*\)[^\s()]*)*)(\s+(?:"[^"]*"|'[^']*'))?\s*\)/g;
const DEFINITION = /^( {0,3}\[[^\]]+\]:\s*)(\S+)(.*)$/;

/** Applies `fn` to the prose of the text, leaving fenced blocks and code spans as they are. */
function mapProse(markdown: string, fn: (prose: string) => string): string {
  const lines = markdown.split('\n');
  const out: string[] = [];
  let fence: string | null = null;
  let prose: string[] = [];
  const flush = () => {
    if (prose.length) out.push(mapOutsideCodeSpans(prose.join('\n'), fn));
    prose = [];
  };
  for (const line of lines) {
    const m = FENCE.exec(line);
    if (fence) {
      out.push(line);
      if (m && m[1]![0] === fence[0] && m[1]!.length >= fence.length && line.trim() === m[1]) fence = null;
    } else if (m) {
      flush();
      fence = m[1]!;
      out.push(line);
    } else prose.push(line);
  }
  flush();
  return out.join('\n');
}

function mapOutsideCodeSpans(text: string, fn: (prose: string) => string): string {
  let result = '';
  let i = 0;
  let plainFrom = 0;
  while (i < text.length) {
    if (text[i] === '\\') {
      i += 2;
      continue;
    }
    if (text[i] !== '`') {
      i++;
      continue;
    }
    let run = 1;
    while (text[i + run] === '`') run++;
    const ticks = '`'.repeat(run);
    let end = text.indexOf(ticks, i + run);
    // A closing run must be exactly as long as the opening one.
    while (end >= 0 && text[end + run] === '`') {
      let next = end;
      while (text[next] === '`') next++;
      end = text.indexOf(ticks, next);
    }
    if (end < 0) {
      i += run;
      continue;
    }
    result += fn(text.slice(plainFrom, i)) + text.slice(i, end + run);
    i = end + run;
    plainFrom = i;
  }
  return result + fn(text.slice(plainFrom));
}

/** Escapes every "<" that would open raw HTML; autolinks to web and e-mail addresses stay. */
function escapeHtml(prose: string): string {
  let out = '';
  for (let i = 0; i < prose.length; i++) {
    const ch = prose[i]!;
    if (ch === '\\') {
      out += ch + (prose[i + 1] ?? '');
      i++;
    } else if (ch === '<') {
      const auto = AUTOLINK.exec(prose.slice(i));
      if (auto) {
        out += auto[0];
        i += auto[0].length - 1;
      } else out += '\\<';
    } else out += ch;
  }
  return out;
}

/** Links to any other kind of address keep their text and lose the address; images become their alt text. */
function dropUnsafeLinks(prose: string): string {
  return prose
    .replace(INLINE_LINK, (whole, bang: string, label: string, rawUrl: string) => {
      const url = rawUrl.startsWith('<') ? rawUrl.slice(1, -1) : rawUrl;
      // Images never load from where the text points: their alt text stands in.
      if (bang) return label;
      return isSafeUrl(url) ? whole : `[${label}]()`;
    })
    .split('\n')
    .map((line) => {
      const m = DEFINITION.exec(line);
      return m && !isSafeUrl(m[2]!.replace(/^<|>$/g, '')) ? `${m[1]}#${m[3]}` : line;
    })
    .join('\n');
}

/** The text with raw HTML turned into literal text and unsafe link addresses removed. */
export function safeMarkdown(markdown: string): string {
  return mapProse(markdown, (prose) => escapeHtml(dropUnsafeLinks(prose)));
}

/** Applies `fn` to the text outside code (exported for the other Markdown passes). */
export const mapMarkdownProse = mapProse;
