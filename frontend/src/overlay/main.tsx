// The screenshot overlay page's start: no bridge namespaces, stores or boot
// handshake; only the channel for its two commands, the page-wide input
// attributes and no native context menu.
import { createRoot } from 'react-dom/client';
import { installChannel } from '../ipc/transport';
import { quietInputs, suppressContextMenu } from '../boot/pageSetup';
import { OverlayPage } from './OverlayPage';
import { readOverlayParams } from './selection';

suppressContextMenu(window);
quietInputs(document);

const params = readOverlayParams(window.location.search);
const channel = params ? installChannel() : null;
const root = document.getElementById('root');
if (root) createRoot(root).render(<OverlayPage params={params} invoke={channel ? channel.invoke : null} />);
