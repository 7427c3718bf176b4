// The title bar's import and record buttons and the record flow: a preflight
// asks which scheduled meetings a recording could belong to; an offer opens
// the choices popover, an empty one starts a new recording at once. The tray
// and hotkey run the same flow through `record:choose`.
//   <RecordControls services={services} />

import { useCallback, useEffect, useRef, useState } from 'react';
import { Upload } from 'lucide-react';
import { Popover } from '../components/shared/Popover';
import { Spinner } from '../components/shared/Frame';
import { gateText, useRecordGate } from '../components/health/readiness';
import { useEngineStore } from '../stores/engineStore';
import { meetingIdOf, useNavigationStore } from '../stores/navigationStore';
import { nowSeconds } from '../format/durations';
import { isResumable, offerOutcome, readPreflight, recordChoices, startAllowed, type RecordChoice, type RecordOffer } from './recordOffer';

export interface RecordServices {
  preflight(): Promise<unknown>;
  fetchMeeting(id: string): Promise<unknown>;
  isProcessing(id: string): Promise<boolean>;
  onRecordChoose(cb: () => void): () => void;
  joinAndRecord(meetingId: string): Promise<unknown>;
  pickAndImport(): void;
  cancelPending(): void;
}

function useStartAllowed() {
  return () => {
    const s = useEngineStore.getState();
    return startAllowed({
      isSessionActive: s.isSessionActive,
      phoneImport: s.importProgress?.fromPhone === true,
      pendingTransition: s.pendingTransition,
    });
  };
}

/**
 * Whether the meeting in view can be resumed, read when the record control is
 * pressed: a copy cached at the view change goes stale while a just-stopped
 * meeting finishes ending and processing its audio.
 */
async function resumableNow(services: RecordServices, meetingId: string | null): Promise<boolean> {
  if (meetingId === null) return false;
  const [meeting, processing] = await Promise.all([
    services.fetchMeeting(meetingId).catch(() => null),
    services.isProcessing(meetingId).catch(() => false),
  ]);
  return isResumable(meeting, processing === true);
}

export function RecordControls({ services }: { services: RecordServices }) {
  const gate = useRecordGate();
  const engine = useEngineStore();
  const view = useNavigationStore((s) => s.view);
  const viewMeetingId = meetingIdOf(view);
  const allowed = useStartAllowed();
  const anchor = useRef<HTMLButtonElement | null>(null);
  const generation = useRef(0);
  const running = useRef(false);
  const [preflighting, setPreflighting] = useState(false);
  const [offer, setOffer] = useState<RecordOffer | null>(null);
  const viewMeetingRef = useRef(viewMeetingId);
  viewMeetingRef.current = viewMeetingId;

  const close = useCallback(() => {
    generation.current += 1;
    setOffer(null);
  }, []);

  const run = useCallback(() => {
    if (running.current) return;
    const mine = ++generation.current;
    running.current = true;
    setPreflighting(true);
    const preflight = services.preflight().catch((error: unknown) => {
      console.error('record preflight failed', error);
      return null;
    });
    Promise.all([preflight, resumableNow(services, viewMeetingRef.current)])
      .then(([result, resumable]) => {
        running.current = false;
        setPreflighting(false);
        if (mine !== generation.current || !allowed()) return;
        const next: RecordOffer = { ...readPreflight(result), resumable };
        if (offerOutcome(next) === 'popover') setOffer(next);
        else useEngineStore.getState().startSession();
      });
  }, [services, allowed]);

  useEffect(() => services.onRecordChoose(run), [services, run]);

  // The popover closes when the view's meeting changes or a session starts.
  useEffect(() => close(), [viewMeetingId, close]);
  useEffect(() => {
    if (engine.isSessionActive || engine.pendingTransition === 'starting') close();
  }, [engine.isSessionActive, engine.pendingTransition, close]);

  const choose = (choice: RecordChoice | 'fresh') => {
    const had = offer;
    close();
    if (!allowed()) return;
    const store = useEngineStore.getState();
    if (choice === 'fresh') {
      if (had && (had.viewed || had.candidates.length > 0)) store.startSessionFresh();
      else store.startSession();
    } else if (choice.kind === 'record') store.startSessionForScheduled(choice.meetingId ?? '');
    else if (choice.kind === 'join')
      services.joinAndRecord(choice.meetingId ?? '').catch((error: unknown) => console.error('join and record failed', error));
    else store.startSession(viewMeetingId);
  };

  const importing = engine.importProgress !== null;
  const phoneImport = engine.importProgress?.fromPhone === true;
  const reason = gateText(gate);
  const choices = offer ? recordChoices(offer, nowSeconds()) : [];

  return (
    <div className="flex items-center gap-1.5" data-testid="record-controls">
      <button
        type="button"
        aria-label="Import"
        title={reason ?? 'Import audio or video files'}
        disabled={!gate.canRecord || importing}
        onClick={() => services.pickAndImport()}
        className="flex size-7 items-center justify-center rounded-md text-ink-2 hover:bg-hover disabled:opacity-50"
      >
        <Upload size={15} />
      </button>
      {engine.pendingStart?.cancellable ? (
        <button
          type="button"
          title="Cancel this recording before it starts"
          onClick={() => services.cancelPending()}
          className="h-7 rounded-md border border-line px-2.5 text-sm"
        >
          Cancel
        </button>
      ) : (
        <button
          ref={anchor}
          type="button"
          data-testid="record-button"
          disabled={!gate.canRecord || (importing && !phoneImport)}
          title={importing && !phoneImport ? "Recording isn't available while importing" : (reason ?? undefined)}
          onClick={run}
          className="flex h-7 items-center gap-1.5 rounded-md border border-line px-2.5 text-sm hover:bg-hover disabled:opacity-50"
        >
          {gate.isLoading || preflighting ? <Spinner size={12} /> : <span className="size-2 rounded-full bg-rec" />}
          Record
        </button>
      )}
      <Popover anchor={anchor} open={offer !== null} onClose={close}>
        <div className="flex min-w-56 flex-col py-1 text-sm" data-testid="record-offer" role="menu">
          {choices.map((c, i) => (
            <div key={c.id}>
              {i > 0 && choices[i - 1]?.group !== c.group && <hr className="my-1 border-line" />}
              <button type="button" role="menuitem" className="w-full px-3 py-1.5 text-left hover:bg-hover" onClick={() => choose(c)}>
                {c.label}
              </button>
            </div>
          ))}
          <hr className="my-1 border-line" />
          <button type="button" role="menuitem" className="w-full px-3 py-1.5 text-left hover:bg-hover" onClick={() => choose('fresh')}>
            Start new recording
          </button>
        </div>
      </Popover>
    </div>
  );
}
