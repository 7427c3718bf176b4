// The main window's application shell: the title bar over the sidebar and the
// main area, which holds the health notices and the current view's content.
// The window has no native frame, so the title bar carries its controls.
//   <MainWindow />

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { isMacPlatform } from '../components/shared/platform';
import { ToastStack } from '../components/shared/Toasts';
import { HealthNotices } from '../components/health/HealthNotices';
import { RecordingCapsule } from '../components/recording/RecordingCapsule';
import { useFocusModeStore } from '../stores/focusModeStore';
import { contentKey, useNavigationStore, type View } from '../stores/navigationStore';
import { useSettingsStore } from '../stores/settingsStore';
import { useUpdaterStore } from '../stores/updaterStore';
import { MeetingView } from '../views/meeting/MeetingView';
import type { HandedOverMeeting } from '../views/meeting/detail/useMeetingDetail';
import { HomeView } from '../views/home/HomeView';
import { ImportsView } from '../views/imports/ImportsView';
import { CommandPalette } from '../views/palette/CommandPalette';
import { chunks } from '../windows/chunks';
import { LazyView } from '../windows/LazyView';
import { usePage } from '../windows/PageContext';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { showsWindowControls } from './WindowControls';
import type { ChipActions } from './StatusChip';
import type { RecordServices } from './RecordControls';
import { mainPaddingRem, readSidebarMode } from './sidebarModel';


/** True from one frame after `ready`, so the first paint does not animate. */
function useAnimateAfter(ready: boolean): boolean {
  const [animate, setAnimate] = useState(false);
  useEffect(() => {
    if (!ready || animate) return;
    const frame = requestAnimationFrame(() => setAnimate(true));
    return () => cancelAnimationFrame(frame);
  }, [ready, animate]);
  return animate;
}

/** The library row handed over with a `meeting` view, when it is one. */
function handedOverRow(view: View): HandedOverMeeting | null {
  if (view.kind !== 'meeting') return null;
  const row = view.preloaded as { id?: unknown } | null | undefined;
  return row && typeof row === 'object' && row.id === view.meetingId ? (row as HandedOverMeeting) : null;
}

function Content({ view }: { view: View }) {
  if (view.kind === 'meeting' || view.kind === 'live')
    return (
      <MeetingView
        meetingId={view.meetingId}
        meeting={handedOverRow(view)}
        onDelete={() => useNavigationStore.getState().leaveMeeting()}
        onSelectSpeaker={(speakerId) => useNavigationStore.getState().selectSpeaker(speakerId)}
      />
    );
  if (view.kind === 'home') return <HomeView />;
  if (view.kind === 'imports') return <ImportsView />;
  if (view.kind === 'settings') return <LazyView chunk={chunks.settings} pick="SettingsView" props={{}} />;
  if (view.kind === 'speakers' || view.kind === 'speakersReview' || view.kind === 'speaker')
    return <LazyView chunk={chunks.speakers} pick="SpeakersWorkspace" props={{ view }} />;
  if (view.kind === 'dictations') return <LazyView chunk={chunks.dictationHistory} pick="DictationHistoryView" props={{}} />;
  if (view.kind === 'insights') return <LazyView chunk={chunks.insights} pick="InsightsView" props={{}} />;
  return <LazyView chunk={chunks.feedback} pick="FeedbackView" props={{ page: view.page }} />;
}

export function MainWindow() {
  const { channel, bridge, core, queries } = usePage();
  const client = useQueryClient();

  const view = useNavigationStore((s) => s.view);
  const focus = useFocusModeStore((s) => s.active);
  const settings = useSettingsStore((s) => s.settings);
  const mode = readSidebarMode(settings?.sidebarMode);
  const animate = useAnimateAfter(settings !== null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [environment, setEnvironment] = useState<string | null>(null);

  useEffect(() => {
    bridge?.app
      .getEnvironment()
      .then((env) => setEnvironment(typeof env === 'string' ? env : null))
      .catch(() => {});
  }, [bridge]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMacPlatform() ? e.metaKey : e.ctrlKey;
      if (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setPaletteOpen((o) => !o);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const chipActions = useMemo<ChipActions>(
    () => ({
      install: () => useUpdaterStore.getState().installUpdate(),
      downloadAndInstall: () => {
        bridge?.updater.downloadAndInstall().catch((error: unknown) => console.error('[ChromeStatus] download+install failed:', error));
      },
      retry: () => {
        channel?.invoke('download_retry').catch((error: unknown) => console.error('[ChromeStatus] retry failed:', error));
      },
    }),
    [bridge, channel],
  );

  const record = useMemo<RecordServices>(
    () => ({
      preflight: () => bridge?.engine.recordPreflight() ?? Promise.resolve(null),
      fetchMeeting: (id) => bridge?.database.fetchMeeting(id) ?? Promise.resolve(null),
      isProcessing: (id) => bridge?.audio.isProcessing(id) ?? Promise.resolve(false),
      onRecordChoose: (cb) => core?.listen('record:choose', () => cb()) ?? (() => {}),
      joinAndRecord: (id) => bridge?.calendar.joinAndRecord(id) ?? Promise.resolve(null),
      pickAndImport: () => bridge?.engine.pickAndImportFiles(),
      cancelPending: () => bridge?.engine.cancelPending(),
    }),
    [bridge, core],
  );

  const clearSelections = useCallback(
    (selections: unknown[]) => bridge?.audio.clearDeviceSelection(selections) ?? Promise.resolve(),
    [bridge],
  );
  const startDragging = useCallback(() => {
    channel?.shellOp('start_dragging').catch((error: unknown) => console.error('[TitleBar] start_dragging failed:', error));
  }, [channel]);
  const prefetchDictations = useCallback(() => {
    if (queries) void client.prefetchQuery(queries.dictations);
  }, [client, queries]);

  if (!channel) return null;
  const key = contentKey(view);
  return (
    <div data-testid="main-chrome" className="flex h-screen flex-col overflow-hidden bg-bg text-ink">
      <TitleBar
        chipActions={chipActions}
        record={record}
        capsule={<RecordingCapsule bridge={bridge} />}
        windowControls={showsWindowControls() ? (bridge?.windowControls ?? null) : null}
        startDragging={startDragging}
      />
      <CommandPalette open={paletteOpen} onClose={() => setPaletteOpen(false)} />
      <div className="relative flex min-h-0 flex-1">
        {!focus && (
          <Sidebar environment={environment} animate={animate} onSearch={() => setPaletteOpen((o) => !o)} onPrefetchDictations={prefetchDictations} />
        )}
        <main
          data-testid="main-area"
          className="flex min-w-0 flex-1 flex-col overflow-auto"
          style={{
            paddingLeft: `${mainPaddingRem(focus, mode)}rem`,
            transition: animate ? 'padding-left 200ms ease' : undefined,
          }}
        >
          <HealthNotices clearSelections={clearSelections} />
          <div key={key} className="content-enter min-h-0 flex-1" data-content-key={key}>
            <Content view={view} />
          </div>
        </main>
      </div>
      <ToastStack />
    </div>
  );
}
