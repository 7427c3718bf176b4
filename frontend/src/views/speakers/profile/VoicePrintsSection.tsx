// The speaker's three voice-print slots: a clip to play, a print without
// audio, a slot to fill from a recent clip, or an empty slot.
import { useState } from 'react';
import { Play, Plus, Trash2 } from 'lucide-react';
import { IconButton, Tooltip } from '../../../components/shared';
import { relativeTime } from '../../../format/durations';
import { useVoicePlayback } from '../../meeting/speakers/review/usePlayback';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { VoiceRefWaveform } from '../VoiceRefWaveform';
import type { PrintCandidate, VoicePrint } from './detail';
import { slotStates } from './profileText';
import { VoiceRefCandidatePicker } from './VoiceRefCandidatePicker';

const NO_CLIP_TIP =
  'This voice print still helps recognise the speaker, but no audio snippet was saved. Clip audio is only kept for a few days after a meeting.';

export interface VoicePrintsSectionProps {
  speakerId: string;
  label: string | null;
  prints: VoicePrint[];
  candidates: PrintCandidate[] | null;
}

export function VoicePrintsSection({ speakerId, label, prints, candidates }: VoicePrintsSectionProps) {
  const db = useSpeakersBridge().database;
  const playback = useVoicePlayback(speakerId);
  const [picker, setPicker] = useState<{ x: number; y: number } | null>(null);
  const remove = (slot: number) => {
    playback.stop(slot);
    db.deleteVoiceReference(speakerId, slot).catch((e: unknown) => console.error('[SpeakerDetailPane] deleting the voice print failed:', e));
  };
  const deleteButton = (slot: number) => <IconButton icon={<Trash2 size={13} />} label="Delete voice print" onClick={() => remove(slot)} />;

  return (
    <section className="mt-6">
      <h2 className="text-sm font-medium text-ink">Voice prints</h2>
      <p className="mb-2 text-xs text-ink-3">{`Voice prints are how vorma recognises ${label ?? 'this speaker'} automatically during meetings.`}</p>
      <ul className="flex flex-col gap-1.5">
        {slotStates(prints, (candidates?.length ?? 0) > 0).map((state, slot) => (
          <li key={slot} data-slot={slot} data-slot-state={state.kind} className="flex min-h-10 items-center gap-2 rounded-md border border-line px-2 py-1.5">
            {state.kind === 'filled' || state.kind === 'clipless' ? (
              <>
                <div className="min-w-0 flex-1">
                  {state.kind === 'filled' ? (
                    <VoiceRefWaveform speakerId={speakerId} slot={slot} duration={state.print.duration} ambiguous={state.print.ambiguous} playback={playback} />
                  ) : (
                    <div className="flex items-center gap-2 text-xs text-ink-3">
                      <Play size={12} aria-hidden className="opacity-40" />
                      <Tooltip content={NO_CLIP_TIP} multiline>
                        <span>No audio clip</span>
                      </Tooltip>
                    </div>
                  )}
                  <Provenance print={state.print} ageAlone={state.kind === 'filled'} />
                </div>
                {deleteButton(slot)}
              </>
            ) : state.kind === 'fillable' ? (
              <button
                type="button"
                className="flex items-center gap-1.5 text-xs text-ink-2 hover:text-ink"
                onClick={(e) => {
                  const box = e.currentTarget.getBoundingClientRect();
                  setPicker({ x: box.left, y: box.bottom + 4 });
                }}
              >
                <Plus size={12} aria-hidden />
                Add from a recent meeting
              </button>
            ) : (
              <span className="text-xs text-ink-4">Empty slot</span>
            )}
          </li>
        ))}
      </ul>
      {picker && candidates && (
        <VoiceRefCandidatePicker speakerId={speakerId} candidates={candidates} at={picker} onClose={() => setPicker(null)} />
      )}
    </section>
  );
}

/** Where the print came from; without that, a playable print still shows its age. */
function Provenance({ print, ageAlone }: { print: VoicePrint; ageAlone: boolean }) {
  const age = relativeTime(print.createdAt);
  if (!print.meetingTitle && !print.segmentText) return ageAlone ? <div className="truncate text-xs text-ink-3">{age}</div> : null;
  return (
    <div className="min-w-0 text-xs text-ink-3">
      <div className="truncate">{print.meetingTitle ? `${print.meetingTitle} · ${age}` : age}</div>
      {print.segmentText && <div className="truncate">{print.segmentText}</div>}
    </div>
  );
}
