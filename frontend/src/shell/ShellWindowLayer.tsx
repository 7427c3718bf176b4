// The loopback shell's other windows over the main page in a browser: one
// frame per window, showing that window's own page (with its own channel) at
// its place and size on the shell's screen mapped onto the viewport, stacked
// as the shell stacks them and above the page. A hidden window keeps its
// frame, unseen and inert, since its page runs while hidden as a native web
// view's would (a card's page asks to be shown once it is ready).
//
//   mountShellWindowLayer(document, channel);

import { useEffect, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { createRoot } from 'react-dom/client';
import type { Channel } from '../ipc/transport';
import {
  createShellWindowStore,
  placeWindow,
  watchShellWindows,
  type ShellWindow,
  type ShellWindowStore,
  type WindowList,
} from '../ipc/shellWindows';

/** Above the page, below the shell's file dialogs and the closed notice. */
export const LAYER_Z_INDEX = 2147483000;

function useViewport(win: Window) {
  const [size, setSize] = useState(() => ({ width: win.innerWidth, height: win.innerHeight }));
  useEffect(() => {
    const onResize = () => setSize({ width: win.innerWidth, height: win.innerHeight });
    win.addEventListener('resize', onResize);
    return () => win.removeEventListener('resize', onResize);
  }, [win]);
  return size;
}

function frameStyle(list: WindowList, viewport: { width: number; height: number }, w: ShellWindow, stack: number) {
  const { left, top, scale } = placeWindow(list.screen, viewport, w.frame);
  const style: CSSProperties = {
    position: 'absolute',
    left: 0,
    top: 0,
    width: `${w.frame.width}px`,
    height: `${w.frame.height}px`,
    transform: `translate(${left}px, ${top}px) scale(${scale})`,
    transformOrigin: '0 0',
    border: '0',
    margin: 0,
    padding: 0,
    background: w.transparent ? 'transparent' : 'Canvas',
    zIndex: stack + 1,
    pointerEvents: w.visible ? 'auto' : 'none',
    opacity: w.visible ? 1 : 0,
  };
  return style;
}

export function ShellWindowLayer({ store, win = window }: { store: ShellWindowStore; win?: Window }) {
  const list = useSyncExternalStore(store.subscribe, store.get);
  const viewport = useViewport(win);
  // The frames stay in one order, by label: moving a frame in the document
  // would load its page again. The stacking is their z-index.
  const stacked = list.windows.map((w, stack) => ({ w, stack }));
  const ordered = [...stacked].sort((a, b) => (a.w.label < b.w.label ? -1 : a.w.label > b.w.label ? 1 : 0));
  return (
    <div
      data-testid="shell-window-layer"
      style={{ position: 'fixed', inset: 0, zIndex: LAYER_Z_INDEX, pointerEvents: 'none', overflow: 'hidden' }}
    >
      {ordered.map(({ w, stack }) => (
        <iframe
          key={`${w.label}\n${w.url}`}
          title={w.label}
          src={w.url}
          data-testid="shell-window"
          data-label={w.label}
          data-visible={w.visible ? 'true' : 'false'}
          aria-hidden={w.visible ? undefined : true}
          inert={!w.visible}
          tabIndex={w.focusable ? undefined : -1}
          style={frameStyle(list, viewport, w, stack)}
        />
      ))}
    </div>
  );
}

/** Mounts the layer in a root of its own at the end of `doc`'s body; returns its unmount. */
export function mountShellWindowLayer(doc: Document, channel: Channel): () => void {
  const store = createShellWindowStore();
  const stop = watchShellWindows(channel, store);
  const host = doc.createElement('div');
  host.dataset.shellWindows = '';
  doc.body.append(host);
  const root = createRoot(host);
  root.render(<ShellWindowLayer store={store} win={doc.defaultView ?? window} />);
  return () => {
    stop();
    root.unmount();
    host.remove();
  };
}
