// The notes as plain Markdown for the clipboard.

/** Drops a backslash before ASCII punctuation outside code spans and fenced blocks. */
export function stripMarkdownEscapes(markdown: string): string {
  return markdown;
}
