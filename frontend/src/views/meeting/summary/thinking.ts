// The model's thinking part of a summary, told apart from its content.

/** The content without any thinking part, trimmed. */
export function stripThinking(content: string): string {
  return content.trim();
}
