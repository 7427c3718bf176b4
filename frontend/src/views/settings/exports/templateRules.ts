// What the Exports tab says about a document template: its shown name, the
// content sections its body uses, and the help's token tables.
//
//   contentSections('# {title}\n{summary}\n{transcript}') === 'summary, transcript'

const SECTIONS: readonly [string, string][] = [
  ['{notes', 'notes'],
  ['{summary', 'summary'],
  ['{actionPoints', 'action points'],
  ['{chapters', 'chapters'],
  ['{transcript', 'transcript'],
];

export function contentSections(body: string): string {
  const found = SECTIONS.filter(([token]) => body.includes(token)).map(([, word]) => word);
  return found.length === 0 ? 'no content sections' : found.join(', ');
}

export const templateName = (name: string): string => name || 'Untitled template';
export const defaultChoiceLabel = (name: string): string => `Use ${name || 'untitled template'} by default`;
/** The object of a row's duplicate and delete buttons. */
export const templateObject = (name: string): string => name || 'template';

export interface TokenRow {
  tokens: readonly string[];
  meaning: string;
  /** Shown as an example block instead of a sentence. */
  example?: string;
}

export const DETAIL_TOKENS: readonly TokenRow[] = [
  { tokens: ['{title}'], meaning: 'meeting title' },
  { tokens: ['{date}'], meaning: 'long date, e.g. Sunday, May 3, 2026' },
  { tokens: ['{date:iso}'], meaning: 'ISO 8601, e.g. 2026-05-03T10:30:00+01:00' },
  { tokens: ['{duration}'], meaning: 'like 45m' },
  { tokens: ['{participants}'], meaning: 'comma-joined names' },
  { tokens: ['{participants:list}'], meaning: 'YAML list of names', example: '- Ada Lovelace\n- Alan Turing' },
  { tokens: ['{participants:wikilinks}'], meaning: 'names as links', example: '[[Ada Lovelace]], [[Alan Turing]]' },
  { tokens: ['{participants:emails}'], meaning: 'names with their bound emails' },
  { tokens: ['{tags}'], meaning: 'comma-joined tags' },
  { tokens: ['{tags:list}'], meaning: 'YAML list of tags' },
  { tokens: ['{emails}'], meaning: 'comma-joined bound addresses' },
  { tokens: ['{emails:list}'], meaning: 'YAML list of bound addresses' },
  { tokens: ['{id}'], meaning: "the meeting's id" },
  { tokens: ['{calendarEventId}'], meaning: "the linked calendar event's id, if any" },
  { tokens: ['{year}', '{month}', '{day}'], meaning: 'zero-padded date parts' },
  { tokens: ['{hour}', '{minute}', '{time}'], meaning: 'start time, {time} is HH-MM' },
];

export const CONTENT_TOKENS: readonly TokenRow[] = [
  { tokens: ['{notes}'], meaning: 'your meeting notes' },
  { tokens: ['{summary}'], meaning: 'the AI summary' },
  { tokens: ['{actionPoints}'], meaning: 'action points as a task list' },
  { tokens: ['{chapters}'], meaning: 'chapter marks' },
  { tokens: ['{transcript}'], meaning: 'transcript without per-segment times' },
  { tokens: ['{transcript:timestamps}'], meaning: 'transcript with [MM:SS] prefixes' },
];

export const CONDITION_EXAMPLE = '{#if summary}\n## Summary\n{summary}\n{/if}';
