// The text a failed command shows in place: the back end's sentence when it
// gave one, else the screen's own.
//
//   failureText(error, "Couldn't connect.")

export function failureText(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error.trim() ? error : fallback;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message.trim()) return message;
  }
  return fallback;
}
