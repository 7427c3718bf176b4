// The palette's life while open: the ranking of the line, the query and
// selection, and a pick that may first ask the back end what it would undo.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  EMPTY_RANKING,
  guardOf,
  needsConfirmation,
  readPreview,
  readRanking,
  TEACH_MIN_SECONDS,
  verdictOf,
  type Guard,
  type GuardLine,
  type Ranking,
} from './verdict';

export type PendingPick = { kind: 'assign'; speakerId: string } | { kind: 'create'; name: string };

export interface SessionInput {
  line: GuardLine & { id: string };
  currentSpeakerId: string | null;
  rank?: (segmentId: string) => Promise<unknown>;
  preview?: (segmentId: string, speakerId: string) => Promise<unknown>;
  onAssign(speakerId: string): void;
  onCreate(name: string): void;
  onClose(): void;
}

export function usePaletteSession(input: SessionInput) {
  const { line, currentSpeakerId, rank, preview } = input;
  const [ranking, setRanking] = useState<Ranking>(EMPTY_RANKING);
  const [busy, setBusy] = useState(false);
  const [confirm, setConfirm] = useState<{ pick: PendingPick; guard: Guard } | null>(null);
  const mounted = useRef(true);
  const busyRef = useRef(false);
  const latest = useRef(input);
  latest.current = input;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A failed ranking is as good as none: no suggestions, no guard from it.
  // Fetched per line, not per render: callers may pass a fresh function each time.
  const ranks = rank !== undefined;
  useEffect(() => {
    setRanking(EMPTY_RANKING);
    const op = latest.current.rank;
    if (!op) return;
    let current = true;
    op(line.id).then(
      (value) => current && setRanking(readRanking(value)),
      () => current && setRanking(EMPTY_RANKING),
    );
    return () => {
      current = false;
    };
  }, [ranks, line.id]);

  const perform = useCallback((pick: PendingPick) => {
    const { onAssign, onCreate, onClose } = latest.current;
    if (pick.kind === 'assign') onAssign(pick.speakerId);
    else onCreate(pick.name);
    onClose();
  }, []);

  const pickSpeaker = useCallback(
    async (speakerId: string) => {
      if (busyRef.current) return;
      const { line, currentSpeakerId } = latest.current;
      const differs = speakerId !== currentSpeakerId;
      const reassigns = currentSpeakerId !== null && differs;
      const readds = differs && ranking.removedSpeakerIds.includes(speakerId);
      const previewOp = latest.current.preview;
      if ((!reassigns && !readds) || (!previewOp && !readds)) {
        perform({ kind: 'assign', speakerId });
        return;
      }
      let answer = null;
      if (previewOp) {
        busyRef.current = true;
        setBusy(true);
        answer = await previewOp(line.id, speakerId).then(readPreview, () => null);
        busyRef.current = false;
        if (!mounted.current) return;
        setBusy(false);
      }
      const guard = guardOf(line, answer, readds);
      if (needsConfirmation(guard)) setConfirm({ pick: { kind: 'assign', speakerId }, guard });
      else perform({ kind: 'assign', speakerId });
    },
    [ranking, perform],
  );

  const pickCreate = useCallback(
    (name: string) => {
      const { line, currentSpeakerId } = latest.current;
      const guard = guardOf(line, null, false);
      if (currentSpeakerId !== null && needsConfirmation(guard)) {
        setConfirm({
          pick: { kind: 'create', name },
          guard: { ...guard, seedsVoice: line.endTime - line.startTime >= TEACH_MIN_SECONDS },
        });
      } else perform({ kind: 'create', name });
    },
    [perform],
  );

  return {
    ranking,
    verdict: verdictOf(ranking),
    busy,
    confirm,
    currentSpeakerId,
    hasPreview: preview !== undefined,
    pickSpeaker,
    pickCreate,
    accept: () => {
      if (confirm) perform(confirm.pick);
    },
    cancelConfirm: () => setConfirm(null),
  };
}
