// "Voices in this meeting": the meeting's clips to learn voices from and
// voice prints to confirm.
import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useOptionalMeetingDetail } from '../../detail/MeetingDetailContext';
import type { Id } from '../../types';
import { SpeakerPalette } from '../palette/SpeakerPalette';
import { speakerQueries } from '../queries';
import { useSpeakersBridge } from '../useBridge';
import { ClipRow } from './ClipRow';
import { PrintRow } from './PrintRow';
import { clipActions } from './reviewActions';
import { useCandidatePlayback } from './usePlayback';
import { readVoices, reviewSummary, type ReviewClip } from './voices';

export interface SpeakerReviewSectionProps {
  meetingId: Id;
  /** Part of the meeting's speech is matched to nobody (the insights tab knows). */
  hasUnmatchedSpeech?: boolean;
}

export function SpeakerReviewSection({ meetingId, hasUnmatchedSpeech = false }: SpeakerReviewSectionProps) {
  const bridge = useSpeakersBridge();
  const queries = speakerQueries(bridge);
  const voices = useQuery(queries.meetingVoices(meetingId));
  const all = useQuery(queries.all).data;
  const roster = useOptionalMeetingDetail()?.speakers;
  const playback = useCandidatePlayback();
  const actions = useMemo(() => clipActions(bridge), [bridge]);
  const [heard, setHeard] = useState<ReadonlySet<string>>(() => new Set());
  const [naming, setNaming] = useState<ReviewClip | null>(null);
  if (!voices.isSuccess) return null;
  const { clips, prints } = readVoices(voices.data);

  const toggle = (clip: ReviewClip) => {
    if (playback.playingId !== clip.segmentId) setHeard((h) => new Set(h).add(clip.segmentId));
    playback.toggle(clip.segmentId);
  };
  const wasHeard = (clip: ReviewClip) => heard.has(clip.segmentId);

  return (
    <section aria-label="Voices in this meeting" className="rounded-lg border border-line p-3">
      <div className="flex items-baseline gap-2">
        <h3 className="text-sm font-semibold text-ink">Voices in this meeting</h3>
        <span className="text-xs text-ink-3">{reviewSummary(clips.length, prints.length, hasUnmatchedSpeech)}</span>
      </div>
      <ul className="mt-1">
        {prints.map((p) => (
          <PrintRow key={`${p.speakerId}:${p.slot}`} print={p} />
        ))}
        {clips.map((clip) => (
          <ClipRow
            key={clip.segmentId}
            clip={clip}
            playing={playback.playingId === clip.segmentId}
            progress={playback.progress}
            onToggle={() => toggle(clip)}
            onYes={() => {
              playback.stop();
              if (clip.runnerUp) actions.assignRunnerUp(clip.segmentId, clip.runnerUp.speakerId, wasHeard(clip));
            }}
            onName={() => {
              playback.stop();
              setNaming(clip);
            }}
            onDismiss={(verdict) => {
              playback.stop();
              actions.dismiss(clip.segmentId, verdict);
            }}
          />
        ))}
      </ul>
      {naming && (
        <SpeakerPalette
          speakers={all ?? []}
          line={{
            id: naming.segmentId,
            source: naming.source,
            text: naming.sampleText,
            startTime: 0,
            endTime: naming.duration,
            assignmentKind: null,
            confidence: null,
            runnerUp: naming.runnerUp ? { speakerId: naming.runnerUp.speakerId, speakerLabel: naming.runnerUp.speakerLabel, margin: 0 } : null,
          }}
          meetingSpeakerIds={(roster ?? []).map((s) => s.id)}
          currentSpeakerId={null}
          attribution={{ rank: bridge.database.rankSpeakersForSegment }}
          header={
            <div className="border-b border-line px-4 pb-2 pt-3">
              <div className="text-sm font-medium text-ink">Who said this?</div>
              <p className="line-clamp-2 text-sm text-ink-2">“{naming.sampleText}”</p>
            </div>
          }
          placeholder="Search or name a person…"
          onAssign={(speakerId) => actions.identify(naming.segmentId, speakerId, wasHeard(naming))}
          onCreate={(name) => actions.createAndIdentify(name, naming.segmentId, wasHeard(naming))}
          onRename={() => {}}
          onClose={() => setNaming(null)}
        />
      )}
    </section>
  );
}
