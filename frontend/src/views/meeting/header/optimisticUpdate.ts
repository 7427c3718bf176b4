// A change shown at once and sent without waiting; a failed send puts the old
// value back and says so in an error toast.
//
//   optimisticUpdate({ apply, ipc: () => db.updateMeetingTitle(id, t), rollback, errorTitle: "Couldn't save title" });
import { addToast } from '../../../stores/toastStore';

export interface OptimisticUpdate<T> {
  apply(): void;
  ipc(): Promise<T>;
  rollback(): void;
  errorTitle: string;
  /** The log label; the error title when absent. */
  context?: string;
}

export const CHANGE_NOT_SAVED = "The change couldn't be saved.";

/** The toast body of a failure: its message, the failure itself when it is text, else a fixed sentence. */
export function failureBody(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  if (typeof error === 'string' && error !== '') return error;
  return CHANGE_NOT_SAVED;
}

/** Resolves with the command's answer, or undefined after a failure (already rolled back). */
export function optimisticUpdate<T>(update: OptimisticUpdate<T>): Promise<T | undefined> {
  const fail = (error: unknown) => {
    console.error(`[optimisticUpdate] ${update.context ?? update.errorTitle} failed:`, error);
    update.rollback();
    addToast('error', update.errorTitle, failureBody(error));
    return undefined;
  };
  update.apply();
  let pending: Promise<T>;
  try {
    pending = update.ipc();
  } catch (error) {
    return Promise.resolve(fail(error));
  }
  return pending.then((value) => value, fail);
}
