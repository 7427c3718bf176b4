// Page start: one page for every window. It reads which window it is, sets
// up what holds for every page, installs the bridge, starts the stores, runs
// the main window's boot handshake and renders the root of its kind.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { installBridge } from './bridge';
import { createReporter, installErrorReporting, type Reporter } from './boot/errors';
import { buildTimeLinks } from './boot/externalLinks';
import { preloadAll } from './boot/lazyViews';
import { readPage } from './boot/page';
import {
  applyPlatformClasses,
  applyTransparentPage,
  installKeyboardGuards,
  loadSerifItalic,
  quietInputs,
  removeLegacyLaunchCache,
  suppressContextMenu,
} from './boot/pageSetup';
import { sendBootMarks, sendMark } from './boot/perf';
import {
  PRELOAD_AGAIN_MS,
  SEEDING_WAIT_MS,
  atMost,
  createFirstViewSignal,
  startMainWindow,
  type Boot,
} from './boot/sequence';
import { startAll, type Starter } from './boot/stores';
import { initDownloadState } from './components/health/downloads';
import { initAudioLevels } from './components/health/levels';
import { initOutlookStore } from './components/recording/outlook';
import { configureExternalLinks, configureLinks } from './components/shared/links';
import { hasGtkHost, installChannel } from './ipc/transport';
import { mountShellWindowLayer } from './shell/ShellWindowLayer';
import { backendOf } from './shell/starters';
import {
  initEngineStore,
  initNavigationStore,
  initSettingsStore,
  initShellToasts,
  initUpdaterStore,
  useNavigationStore,
} from './stores';
import { createQueryClient } from './query/client';
import { initQueryCacheListeners } from './query/listeners';
import {
  initCandidatesStore,
  initLockProposalsStore,
  initUserSpeakerStore,
} from './views/meeting/speakers/stores';
import { createQueries } from './query/queries';
import { prefetchMeeting } from './views/meeting/detail/prefetch';
import { seedBootPayload } from './query/seed';
import { chunks } from './windows/chunks';
import type { PageServices } from './windows/PageContext';
import './styles.css';

const page = readPage(window.location.search);
const isMain = page.kind === 'main';

if (isMain) {
  const channel = installChannel();
  sendBootMarks(channel);
}
suppressContextMenu(window);
quietInputs(document);
loadSerifItalic(document);
console.log('[main] Window type:', page.window, window.location.href);
applyPlatformClasses(document, page.kind);

const channel = page.traits.installsBridge ? installChannel() : null;
const installed = channel ? installBridge(channel) : null;
const bridge = installed?.bridge ?? null;
const core = installed?.core ?? null;

const report: Reporter = channel ? createReporter(channel) : () => {};
if (channel) installErrorReporting(report);

const client = createQueryClient();
const queries = bridge
  ? createQueries({
      ...bridge.database,
      syncAvailable: bridge.sync.available,
      listConnections: bridge.calendar.listConnections,
      deviceCapabilities: () => channel!.invoke('device_capabilities_get'),
    })
  : null;

// The page's stores and listeners, once each and in this order.
const backend = channel ? backendOf(channel) : null;
const starters: Starter[] =
  backend && core
    ? [
        { name: 'the settings store', start: () => initSettingsStore(backend) },
        {
          name: 'the toast store',
          start: () => initShellToasts(backend, { isMainWindow: isMain }),
        },
        { name: 'the updater store', start: () => initUpdaterStore(backend) },
        { name: 'the engine store', start: () => initEngineStore(backend) },
        { name: 'the audio levels', start: () => initAudioLevels(backend) },
        { name: 'the recording outlook', start: () => initOutlookStore(backend) },
        { name: 'the download state', start: () => initDownloadState(backend) },
        { name: 'the query cache listeners', start: () => initQueryCacheListeners(client, core) },
        {
          name: 'the navigation store',
          // One viewed meeting is kept for the whole program: only the main window reports it.
          start: () =>
            initNavigationStore(backend, {
              reportViewedMeeting: isMain,
              prefetchMeeting: bridge ? (id) => prefetchMeeting(client, bridge, id) : undefined,
            }),
        },
        { name: 'the user speaker store', start: () => initUserSpeakerStore(backend) },
        { name: 'the candidates store', start: () => initCandidatesStore(backend) },
        { name: 'the lock proposals store', start: () => initLockProposalsStore(backend) },
      ]
    : [];
configureExternalLinks(buildTimeLinks(import.meta.env));
// The browser shell's page is in the user's own browser: web addresses open there.
if (channel) configureLinks((url) => channel.invoke('open_external_url', { url }), { browser: hasGtkHost(window) ? null : window });
if (page.traits.startsStoresAtOnce) startAll(starters);

removeLegacyLaunchCache(() => window.localStorage);
const root = document.getElementById('root');
if (page.traits.transparent) applyTransparentPage(document, root);
// In a browser the program's other windows (cards, prompts, panels) show over
// the main page, as they would over the desktop.
if (isMain && channel && !hasGtkHost(window)) mountShellWindowLayer(document, channel);
if (isMain) {
  installKeyboardGuards(window, {
    back: () => useNavigationStore.getState().goBack(),
    forward: () => useNavigationStore.getState().goForward(),
  });
}

const twoFrames = () =>
  new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));

function afterShown() {
  if (!channel) return;
  void twoFrames().then(() => {
    void sendMark(channel, 'first_frame');
    preloadAll();
  });
  setTimeout(() => {
    preloadAll();
    if (queries) void client.prefetchQuery(queries.dictations);
  }, PRELOAD_AGAIN_MS);
}

async function start(): Promise<Boot | null> {
  if (isMain && channel && bridge) {
    return startMainWindow({
      channel,
      report,
      loadOnboarding: () => chunks.onboarding.load(),
      startStores: () => startAll(starters),
      prefetchSync: () => {
        if (queries) void client.prefetchQuery(queries.syncAvailable);
      },
      seedTokens: () => bridge.playback.seedTokens(),
      seedPayload: () => seedBootPayload(client, () => channel.invoke('boot_payload')),
    });
  }
  if (bridge && page.traits.awaitsTokenSeeding) {
    await atMost(bridge.playback.seedTokens(), SEEDING_WAIT_MS);
  }
  return null;
}

if (root) {
  void start().then((boot) => {
    const services: PageServices = {
      page,
      channel,
      bridge,
      core,
      queries,
      boot,
      firstView: createFirstViewSignal(),
      afterShown,
    };
    createRoot(root).render(
      <StrictMode>
        <App services={services} client={client} report={report} />
      </StrictMode>,
    );
  });
}
