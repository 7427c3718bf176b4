// A floating list of the speaker's recent clips, to listen to and add one as a voice print.
import { useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Button, Spinner, useClickOutside } from '../../../components/shared';
import { errorText } from '../../../bridge/pending';
import { shortDate } from '../../../format/dates';
import { addToast } from '../../../stores/toastStore';
import { useCandidatePlayback } from '../../meeting/speakers/review/usePlayback';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import type { PrintCandidate } from './detail';
import { addPrintFailure } from './profileText';

const MARGIN = 8;

/** The panel's corner: at the point, moved to stay `MARGIN` inside the window. */
export function keepInside(at: { x: number; y: number }, size: { width: number; height: number }, view: { width: number; height: number }) {
  return {
    left: Math.max(MARGIN, Math.min(at.x, view.width - size.width - MARGIN)),
    top: Math.max(MARGIN, Math.min(at.y, view.height - size.height - MARGIN)),
  };
}

export interface VoiceRefCandidatePickerProps {
  speakerId: string;
  candidates: PrintCandidate[];
  at: { x: number; y: number };
  onClose(): void;
}

export function VoiceRefCandidatePicker({ speakerId, candidates, at, onClose }: VoiceRefCandidatePickerProps) {
  const db = useSpeakersBridge().database;
  const clips = useCandidatePlayback();
  const panel = useRef<HTMLDivElement | null>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const [adding, setAdding] = useState<string | null>(null);
  useClickOutside(panel, true, onClose);
  useLayoutEffect(() => {
    const box = panel.current?.getBoundingClientRect();
    if (box) setPos(keepInside(at, box, { width: window.innerWidth, height: window.innerHeight }));
  }, [at]);

  const add = (segmentId: string) => {
    clips.stop();
    setAdding(segmentId);
    db.addVoiceRefFromSegment(segmentId, speakerId).then(onClose, (error: unknown) => {
      console.error('[VoiceRefCandidatePicker] adding the voice print failed:', error);
      setAdding(null);
      addToast('error', "Couldn't add voice print", addPrintFailure(errorText(error)));
    });
  };

  return createPortal(
    <div
      ref={panel}
      role="dialog"
      aria-label="Add a voice print"
      className="fixed z-50 flex max-h-[24rem] w-[26rem] flex-col rounded-md border border-line bg-elevated p-3 shadow-md"
      style={pos ?? { left: at.x, top: at.y, visibility: 'hidden' }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          onClose();
        }
      }}
    >
      <div className="text-sm font-medium text-ink">Add a voice print</div>
      <p className="mb-2 text-xs text-ink-3">Pick a recent clip to help vorma recognise this speaker.</p>
      <ul className="custom-scrollbar flex flex-col gap-2 overflow-y-auto">
        {candidates.map((c) => {
          const playing = clips.playingId === c.segmentId;
          return (
            <li key={c.segmentId} data-segment-id={c.segmentId} className="rounded-md border border-line p-2">
              <div className="truncate text-sm text-ink">{c.meetingTitle ?? 'Untitled meeting'}</div>
              <div className="text-xs text-ink-3">{`${shortDate(c.date)} · ${c.duration.toFixed(1)}s`}</div>
              {c.sampleText && <p className="my-1 line-clamp-2 text-xs text-ink-2">{`“${c.sampleText}”`}</p>}
              <div className="flex items-center gap-2">
                <Button size="sm" kind="ghost" disabled={adding !== null} onClick={() => clips.toggle(c.segmentId)}>
                  {playing ? 'Stop' : 'Listen'}
                </Button>
                <span className="relative h-0.5 flex-1 overflow-hidden rounded-full bg-line" aria-hidden>
                  <span className="absolute inset-y-0 left-0 bg-accent" style={{ width: `${(playing ? clips.progress : 0) * 100}%` }} />
                </span>
                <Button size="sm" kind="soft" disabled={adding !== null} onClick={() => add(c.segmentId)}>
                  {adding === c.segmentId ? <Spinner size={12} /> : 'Add'}
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
    </div>,
    document.body,
  );
}
