// The notes as plain Markdown for the clipboard: the editor escapes
// punctuation that would otherwise read as formatting, which a reader of the
// pasted text does not want to see.
import { mapMarkdownProse } from '../../../components/shared/markdownSafety';

const ESCAPE = /\\([!-/:-@[-`{-~])/g;

/** Drops a backslash before ASCII punctuation outside code spans and fenced blocks. */
export function stripMarkdownEscapes(markdown: string): string {
  return mapMarkdownProse(markdown, (prose) => prose.replace(ESCAPE, '$1'));
}
