// The title bar's capsule while a recording runs: which call it follows and
// how it will end. On the recording's live view it opens the recording menu;
// elsewhere it goes back to the live view.
//   <RecordingCapsule bridge={bridge} />

import { useEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import type { Bridge } from '../../bridge';
import { queryKeys } from '../../query/keys';
import { useEngineStore } from '../../stores/engineStore';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { isRecord, num, str } from '../../stores/backend';
import { Popover } from '../shared/Popover';
import { Spinner } from '../shared/Frame';
import { useLinkGeneration, useMeetingOutlook } from './outlook';
import { RecordingMenu, type RecordingActions } from './RecordingMenu';
import { capsuleAccessibleName, capsuleText, type Provenance, type StartFacts } from './wording';

function startFacts(chrome: unknown, session: StartFacts['session']): StartFacts {
  const c = isRecord(chrome) ? chrome : {};
  const meeting = isRecord(c.meeting) ? c.meeting : {};
  const p = isRecord(c.provenance) ? c.provenance : null;
  const app = p && isRecord(p.startApp) ? p.startApp : null;
  const provenance: Provenance | null = p
    ? { startCause: str(p.startCause), startApp: app ? { short: str(app.short) ?? '', browser: app.browser === true } : null }
    : null;
  const title = str(meeting.title);
  return {
    calendarTitle: str(meeting.calendarEventId) && title ? title : null,
    startedAt: num(meeting.startedAt),
    provenance,
    session,
  };
}

/** True once `at` (seconds since the epoch) has been reached; rechecked by a timer set to that moment. */
function useReached(at: number | null): boolean {
  const [reached, setReached] = useState(() => at !== null && Date.now() >= at * 1000);
  useEffect(() => {
    if (at === null) {
      setReached(false);
      return;
    }
    const wait = at * 1000 - Date.now();
    if (wait <= 0) {
      setReached(true);
      return;
    }
    setReached(false);
    const t = setTimeout(() => setReached(true), wait);
    return () => clearTimeout(t);
  }, [at]);
  return reached;
}

export function RecordingCapsule({ bridge }: { bridge: Bridge | null }) {
  const meetingId = useEngineStore((s) => s.activeMeetingId);
  const pending = useEngineStore((s) => s.pendingTransition);
  const stopSession = useEngineStore((s) => s.stopSession);
  const view = useNavigationStore((s) => s.view);
  const settings = useSettingsStore((s) => s.settings);
  const outlook = useMeetingOutlook(meetingId);
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement | null>(null);
  const offered = useReached(outlook?.offerFrom ?? null);

  const onLive = view.kind === 'live' && view.meetingId === meetingId;
  useEffect(() => {
    if (!onLive) setOpen(false);
  }, [onLive]);

  const chrome = useQuery({
    queryKey: queryKeys.meetingChrome(meetingId ?? ''),
    queryFn: () => bridge!.database.getMeetingChrome(meetingId!),
    enabled: open && !!bridge && meetingId !== null,
  });

  const actions = useMemo<RecordingActions>(
    () => ({
      setLink: (g, app) => bridge?.engine.setLink(g, app) ?? Promise.resolve(),
      setMic: (g, d) => bridge?.engine.setMic(g, d) ?? Promise.resolve(),
      setSystemOutput: (g, o) => bridge?.engine.setSystemOutput(g, o) ?? Promise.resolve(),
      listInputs: (showAll) => bridge?.audio.listInputDevices(showAll) ?? Promise.resolve([]),
      listOutputs: () => bridge?.audio.listOutputDevices() ?? Promise.resolve([]),
      stop: () => stopSession(),
      addApps: (generation) => {
        setOpen(false);
        useLinkGeneration.getState().set(generation);
        useNavigationStore.getState().navigateSettings('Meeting apps');
      },
    }),
    [bridge, stopSession],
  );

  const text = capsuleText(outlook?.link ?? null);
  const stopping = pending === 'stopping';
  const click = () => {
    if (onLive) setOpen((o) => !o);
    else if (meetingId !== null) useNavigationStore.getState().navigateLive(meetingId);
  };

  return (
    <>
      <button
        ref={anchor}
        type="button"
        data-testid="recording-capsule"
        disabled={pending !== null}
        onClick={click}
        title={onLive ? (open ? undefined : 'Show recording options') : 'Go back to your meeting'}
        aria-label={onLive ? undefined : capsuleAccessibleName(text)}
        aria-expanded={onLive ? open : undefined}
        className="relative flex h-7 items-stretch overflow-hidden rounded-full border border-line text-xs disabled:opacity-70"
      >
        <span className="flex items-center gap-1.5 bg-rec-soft px-2 text-rec-ink">
          <span className="size-2 animate-pulse rounded-full bg-rec" />
          <span className="font-medium">{text.label}</span>
        </span>
        <span className="flex items-center gap-1 px-2">
          <span className={text.warning ? 'text-warn-ink' : 'text-ink-2'}>{text.state}</span>
          {stopping ? <Spinner size={12} /> : <ChevronDown size={12} />}
        </span>
        {offered && <span data-testid="capsule-offer-dot" className="absolute right-1 top-1 size-1.5 rounded-full bg-accent" />}
      </button>
      <Popover anchor={anchor} open={open && onLive} onClose={() => setOpen(false)}>
        <RecordingMenu
          outlook={outlook}
          facts={startFacts(chrome.data, outlook?.session ?? null)}
          useCallAppMic={settings?.useCallAppMic !== false}
          showAllDevices={settings?.showAllAudioDevices === true}
          actions={actions}
          onClose={() => setOpen(false)}
        />
      </Popover>
    </>
  );
}
