// Lets the program show the main window, once, from the first render of the
// main tree. It sits outside the error boundary so that a window whose tree
// fails still appears with the error screen.
import { useEffect, useRef } from 'react';
import { showMainWindow } from '../boot/sequence';
import { usePage } from './PageContext';

export function ShowMainWindow() {
  const { boot, channel, page, firstView, afterShown } = usePage();
  const shown = useRef(false);
  useEffect(() => {
    if (shown.current || !channel || !page.traits.bootHandshake) return;
    shown.current = true;
    void showMainWindow({
      mode: boot?.mode ?? 'app',
      firstViewReady: firstView.promise,
      invoke: channel.invoke,
      afterShown,
    });
  }, [boot, channel, page, firstView, afterShown]);
  return null;
}
