// What every view of a page may need from its start: which window it is, the
// channel, the bridge (absent in the preview page), the boot data and the
// first view's readiness signal.
//
//   const { bridge, firstView } = usePage();
import { createContext, useContext } from 'react';
import type { Bridge, BridgeCore } from '../bridge';
import type { Boot, FirstViewSignal } from '../boot/sequence';
import type { Page } from '../boot/page';
import type { Channel } from '../ipc/transport';
import type { WindowQueries } from '../query/queries';

export interface PageServices {
  page: Page;
  channel: Channel | null;
  bridge: Bridge | null;
  core: BridgeCore | null;
  queries: WindowQueries | null;
  /** The main window's boot data; null in other windows. */
  boot: Boot | null;
  firstView: FirstViewSignal;
  /** Runs once the program was asked to show the main window. */
  afterShown: () => void;
}

export const PageContext = createContext<PageServices | null>(null);

export function usePage(): PageServices {
  const services = useContext(PageContext);
  if (!services) throw new Error('usePage() outside the page root');
  return services;
}
