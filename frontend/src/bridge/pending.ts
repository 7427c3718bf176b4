// Tells the refusal of a command this build does not carry yet from every
// other failure, so a view can show it as such instead of as a fault.
//
//   if (isPendingCommand(error)) return <ErrorState message={errorText(error)} />;

const PENDING = / is not available in this build yet$/;

/** The failure's text: the program's error value when it is text, else the Error's message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return String(error);
}

/** Whether the failure is the program's refusal of a command it does not carry yet. */
export function isPendingCommand(error: unknown): boolean {
  return PENDING.test(errorText(error));
}
