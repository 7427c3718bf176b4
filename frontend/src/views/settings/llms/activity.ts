// The activity list's rules: reading a page of `activity_list`, when another
// page may follow, and the small texts under each row.
//
//   nextCursor(lastPage)       // { cursorStartedAt, cursorId } or undefined
//   durationReadout(1240)      // "1.2s"
import { isRecord, str } from '../../../stores/backend';

export type ActivityKind = 'llm' | 'mcp';

/** A full page; anything shorter is the end of the list. */
export const ACTIVITY_PAGE_SIZE = 100;

export interface ActivityRow {
  id: number;
  kind: string;
  what: string;
  why: string;
  startedAt: number;
  durationMs: number;
  outcome: string;
  details: string | null;
  provider: string | null;
  model: string | null;
  dataFlow: string | null;
  contextTokens: number | null;
  clientName: string | null;
  clientVersion: string | null;
  meetingTitle: string | null;
}

export interface ActivityCursor {
  cursorStartedAt: number | null;
  cursorId: number | null;
}

export const FIRST_PAGE: ActivityCursor = { cursorStartedAt: null, cursorId: null };

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The rows of one answer; malformed entries are left out. */
export function readActivityPage(value: unknown): ActivityRow[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).flatMap((r) => {
    const id = num(r.id);
    const startedAt = num(r.startedAt);
    if (id === null || startedAt === null) return [];
    return [
      {
        id,
        kind: str(r.kind) ?? '',
        what: str(r.what) ?? '',
        why: str(r.why) ?? '',
        startedAt,
        durationMs: num(r.durationMs) ?? 0,
        outcome: str(r.outcome) ?? 'ok',
        details: str(r.details),
        provider: str(r.provider),
        model: str(r.model),
        dataFlow: str(r.dataFlow),
        contextTokens: num(r.contextTokens),
        clientName: str(r.clientName),
        clientVersion: str(r.clientVersion),
        meetingTitle: str(r.meetingTitle),
      },
    ];
  });
}

/**
 * The cursor of the page after `page`: its last row's time and id when the
 * page was full (there may be more), else undefined (the list has ended).
 * `rawLength` counts the answer's entries before malformed ones were dropped.
 */
export function nextCursor(page: readonly ActivityRow[], rawLength = page.length): ActivityCursor | undefined {
  const last = page[page.length - 1];
  if (rawLength < ACTIVITY_PAGE_SIZE || !last) return undefined;
  return { cursorStartedAt: last.startedAt, cursorId: last.id };
}

/** Milliseconds under a second ("950ms"), else seconds with one decimal ("1.2s"). */
export function durationReadout(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  return `${(ms / 1000).toFixed(1)}s`;
}

export function dataFlowText(dataFlow: string | null): string | null {
  if (dataFlow === 'local') return 'On this computer';
  if (dataFlow === 'external') return 'Sent to the provider';
  return null;
}

export function contextText(tokens: number | null, locale?: string): string | null {
  return tokens === null ? null : `${tokens.toLocaleString(locale)} token context`;
}

export function outcomeText(outcome: string): string | null {
  if (outcome === 'error') return 'Failed';
  if (outcome === 'cancelled') return 'Did not finish';
  return null;
}

/** The start time as a medium date and a short time, local. */
export function startedAtText(startedAt: number, locale?: string): string {
  return new Date(startedAt * 1000).toLocaleString(locale, { dateStyle: 'medium', timeStyle: 'short' });
}

const joinedBySpace = (...parts: (string | null)[]) => parts.filter((p): p is string => !!p).join(' ') || null;

/** The small parts under a row, in order, without the outcome and the details toggle. */
export function rowParts(row: ActivityRow, locale?: string): string[] {
  const connector = row.kind === 'mcp';
  const parts = [
    row.why || null,
    connector ? row.meetingTitle : null,
    connector ? joinedBySpace(row.clientName, row.clientVersion) : joinedBySpace(row.provider, row.model),
    connector ? null : dataFlowText(row.dataFlow),
    durationReadout(row.durationMs),
    contextText(row.contextTokens, locale),
  ];
  return parts.filter((p): p is string => !!p);
}

export interface ActivityTexts {
  title: string | null;
  hint: string;
  empty: string;
  clearQuestion: string;
}

export const ACTIVITY_TEXTS: Readonly<Record<ActivityKind, ActivityTexts>> = {
  llm: {
    title: 'Recent activity',
    hint: "What vorma's models have been doing, and why. Each row shows which LLM ran it and whether the content left this computer.",
    empty: 'Nothing yet. Summaries, dictation cleanups, and the built-in model loading will show up here.',
    clearQuestion: 'This deletes every model row kept here.',
  },
  mcp: {
    title: null,
    hint: 'What connected apps have asked vorma for.',
    empty: 'Nothing yet. Anything a connected app asks for will show up here.',
    clearQuestion: 'This deletes every connector row kept here.',
  },
};
