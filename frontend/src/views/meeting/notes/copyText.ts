// The notes as plain Markdown for the clipboard: the editor escapes
// punctuation that would otherwise read as formatting, which a reader of the
// pasted text does not want to see.
import { mapMarkdownProse } from '../../../components/shared/markdownSafety';

const ESCAPE = /\\([!-/:-@[-`{-~])|&(lt|gt|amp|quot|#39);/g;
const ENTITIES: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', '#39': "'" };

/**
 * Drops a backslash before ASCII punctuation outside code spans and fenced
 * blocks. The editor also writes "<", ">" and "&" of the text as entities;
 * those read back as their characters too.
 */
export function stripMarkdownEscapes(markdown: string): string {
  return mapMarkdownProse(markdown, (prose) =>
    prose.replace(ESCAPE, (_m, punct: string | undefined, entity: string | undefined) => punct ?? ENTITIES[entity!]!),
  );
}
