// Page errors go to the program's log as renderer error reports; a report that
// cannot be delivered is dropped.
//
//   installErrorReporting(channel);
//   reportRendererError(channel, { message, source: 'boundary', componentStack });
import type { Channel } from '../ipc/transport';

export type ErrorSource = 'window' | 'rejection' | 'boundary';

export interface RendererErrorReport {
  level?: 'error' | 'warn' | 'info' | 'debug';
  message: string;
  source: ErrorSource;
  componentStack?: string | null;
}

/** The first "file:line:column" frame of a stack, without scheme and host. */
export function stackLocation(stack: string | undefined): string | null {
  if (!stack) return null;
  const match = /(?:[a-z][a-z0-9+.-]*:\/\/[^/\s)]*)?(\/[^\s()]*?:\d+:\d+)/i.exec(stack);
  return match?.[1] ?? null;
}

const REPEAT_WINDOW_MS = 1000;

/** Sends reports, dropping one that repeats the previous message within a second. */
export function createReporter(channel: Channel, now: () => number = Date.now) {
  let last: { message: string; at: number } | null = null;
  return (report: RendererErrorReport): void => {
    const at = now();
    if (last && last.message === report.message && at - last.at < REPEAT_WINDOW_MS) return;
    last = { message: report.message, at };
    channel
      .invoke('app_log_renderer_error', {
        level: report.level ?? 'error',
        message: report.message,
        source: report.source,
        componentStack: report.componentStack ?? null,
      })
      .catch(() => {});
  };
}

export type Reporter = ReturnType<typeof createReporter>;

function withLocation(message: string, location: string | null): string {
  return location ? `${message} at=${location}` : message;
}

/** Shows a page error to the user (the toast store's error toast). */
export type ErrorNotice = (title: string, message: string) => void;

export const UNEXPECTED_ERROR_TITLE = 'Unexpected error';

/** Reports uncaught errors and unhandled rejections of the page, and shows them through `notice`. */
export function installErrorReporting(
  report: Reporter,
  win: Window = window,
  notice: ErrorNotice = () => {},
): void {
  win.addEventListener('error', (ev: ErrorEvent) => {
    const message = ev.message || String(ev.error ?? 'Unknown error');
    if (message.startsWith('ResizeObserver loop')) {
      report({ level: 'debug', message, source: 'window' });
      return;
    }
    const error = ev.error as Error | undefined;
    const location =
      stackLocation(error?.stack) ??
      (ev.filename ? `${ev.filename.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '')}:${ev.lineno}:${ev.colno}` : null);
    report({ message: withLocation(message, location), source: 'window' });
    notice(UNEXPECTED_ERROR_TITLE, message);
  });
  win.addEventListener('unhandledrejection', (ev: PromiseRejectionEvent) => {
    const reason = ev.reason as unknown;
    const message =
      reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);
    if (message.includes('listeners[')) {
      report({ level: 'debug', message, source: 'rejection' });
      return;
    }
    const location = reason instanceof Error ? stackLocation(reason.stack) : null;
    report({ message: withLocation(message, location), source: 'rejection' });
    notice(UNEXPECTED_ERROR_TITLE, message);
  });
}
