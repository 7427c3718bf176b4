// Whether a meeting has playable audio: the last answer per meeting, kept for
// the page's life so a reopened meeting knows at once, and the checks in
// flight, so that one meeting is never asked twice at the same time.
//
//   const [hasAudio, setHasAudio, checked] = useMeetingAudioAvailability(meetingId);
import { useCallback, useEffect, useState } from 'react';
import { create } from 'zustand';
import type { Bridge } from '../../../bridge';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';

interface AudioAvailabilityStore {
  known: Record<Id, boolean>;
  /** Checks in flight; not drawn, so changing it redraws nothing. */
  inFlight: Record<Id, Promise<boolean>>;
  remember(meetingId: Id, hasAudio: boolean): void;
}

export const useAudioAvailabilityStore = create<AudioAvailabilityStore>()((set) => ({
  known: {},
  inFlight: {},
  remember: (meetingId, hasAudio) =>
    set((s) => (s.known[meetingId] === hasAudio ? s : { known: { ...s.known, [meetingId]: hasAudio } })),
}));

/** Asks the program once at a time per meeting; a failure keeps the last answer (false when none). */
export function checkAudioAvailability(bridge: Pick<Bridge, 'audio'>, meetingId: Id): Promise<boolean> {
  const store = useAudioAvailabilityStore;
  const running = store.getState().inFlight[meetingId];
  if (running) return running;
  const check = bridge.audio.hasAudio(meetingId).then(
    (answer) => {
      const hasAudio = answer === true;
      store.getState().remember(meetingId, hasAudio);
      return hasAudio;
    },
    (error: unknown) => {
      console.error('[useMeetingAudioAvailability] hasAudio failed:', error);
      return store.getState().known[meetingId] ?? false;
    },
  );
  store.setState((s) => ({ inFlight: { ...s.inFlight, [meetingId]: check } }));
  const forget = () =>
    store.setState((s) => {
      if (s.inFlight[meetingId] !== check) return s;
      const { [meetingId]: _done, ...rest } = s.inFlight;
      return { inFlight: rest };
    });
  void check.then(forget);
  return check;
}

const eventMeetingId = (payload: unknown): Id | null =>
  typeof payload === 'string'
    ? payload
    : payload && typeof payload === 'object' && typeof (payload as { meetingId?: unknown }).meetingId === 'string'
      ? (payload as { meetingId: string }).meetingId
      : null;

/** The meeting's audio flag, its setter, and whether this mount's check has finished. */
export function useMeetingAudioAvailability(meetingId: Id): [boolean, (value: boolean) => void, boolean] {
  const { bridge } = usePage();
  const known = useAudioAvailabilityStore((s) => s.known[meetingId]);
  const [checked, setChecked] = useState(false);
  const setHasAudio = useCallback(
    (value: boolean) => useAudioAvailabilityStore.getState().remember(meetingId, value),
    [meetingId],
  );

  useEffect(() => {
    setChecked(false);
    if (!bridge) {
      setChecked(true);
      return;
    }
    let live = true;
    void checkAudioAvailability(bridge, meetingId).then(() => {
      if (live) setChecked(true);
    });
    return () => {
      live = false;
    };
  }, [bridge, meetingId]);

  useEffect(() => {
    if (!bridge) return;
    const forThis = (value: boolean) => (payload: unknown) => {
      if (eventMeetingId(payload) === meetingId) setHasAudio(value);
    };
    const stops = [
      bridge.audio.onAudioAvailable(forThis(true)),
      bridge.audio.onAudioProcessed(forThis(true)),
      bridge.audio.onAudioDeleted(forThis(false)),
    ];
    return () => stops.forEach((stop) => stop());
  }, [bridge, meetingId, setHasAudio]);

  // An answer already known counts as checked: the gate need not wait for the refresh.
  return [known ?? false, setHasAudio, checked || known !== undefined];
}
