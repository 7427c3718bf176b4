// The page's own window buttons for the undecorated main window: minimise,
// maximise or restore, and close. The maximised state comes from the first
// answer of `window_is_maximized` unless a `window:maximized` event came first.
//   <WindowControls controls={bridge.windowControls} />

import { useEffect, useState } from 'react';
import { isMacPlatform } from '../components/shared/platform';
import { hasGtkHost } from '../ipc/transport';

export interface WindowControlOps {
  minimize(): Promise<unknown>;
  toggleMaximize(): Promise<unknown>;
  close(): Promise<unknown>;
  isMaximized(): Promise<boolean>;
  onMaximizedChanged(cb: (maximized: boolean) => void): () => void;
}

/** Whether the page draws these buttons: only in the native window off macOS. A
 * browser tab has its own, and the program cannot move or close it. */
export const showsWindowControls = (win: object = window): boolean => !isMacPlatform() && hasGtkHost(win);

const log = (what: string) => (error: unknown) => console.error(`[WindowControls] ${what} failed:`, error);

export function WindowControls({ controls }: { controls: WindowControlOps }) {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let eventSeen = false;
    const stop = controls.onMaximizedChanged((value) => {
      eventSeen = true;
      setMaximized(value === true);
    });
    controls
      .isMaximized()
      .then((value) => {
        if (!eventSeen) setMaximized(value === true);
      })
      .catch(() => {});
    return stop;
  }, [controls]);

  const button = 'flex h-full w-9 items-center justify-center text-ink-2';
  return (
    <div className="flex h-full items-stretch" data-testid="window-controls">
      <span className="mx-1 my-2 w-px bg-line" />
      <button type="button" aria-label="Minimize" title="Minimize" className={`${button} hover:bg-hover`} onClick={() => controls.minimize().catch(log('minimize'))}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 5h10" stroke="currentColor" />
        </svg>
      </button>
      <button
        type="button"
        aria-label={maximized ? 'Restore' : 'Maximize'}
        title={maximized ? 'Restore' : 'Maximize'}
        data-maximized={maximized}
        className={`${button} hover:bg-hover`}
        onClick={() => controls.toggleMaximize().catch(log('toggle maximize'))}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" fill="none" aria-hidden="true">
          {maximized ? (
            <>
              <rect x="0.5" y="2.5" width="7" height="7" stroke="currentColor" />
              <path d="M2.5 2.5V0.5h7v7h-2" stroke="currentColor" />
            </>
          ) : (
            <rect x="0.5" y="0.5" width="9" height="9" stroke="currentColor" />
          )}
        </svg>
      </button>
      <button
        type="button"
        aria-label="Close"
        title="Close"
        className={`${button} hover:bg-[#e81123] hover:text-white`}
        onClick={() => controls.close().catch(log('close'))}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
        </svg>
      </button>
    </div>
  );
}
