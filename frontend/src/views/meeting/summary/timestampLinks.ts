// Bracketed times in a summary ("[12:34]", "[01:12:34]") become links to that
// moment of the transcript.
import { mapMarkdownProse } from '../../../components/shared/markdownSafety';

const TIME = /\[((?:\d{2}:)?\d{2}:\d{2})\](?!\()/g;

export function linkTimestamps(markdown: string): string {
  return mapMarkdownProse(markdown, (prose) => prose.replace(TIME, '[$1](#timestamp-$1)'));
}
