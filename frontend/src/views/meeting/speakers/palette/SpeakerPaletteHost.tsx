// Draws the speaker palette for the line the transcript targeted, with the
// meeting's roster and voice prints from the view's context.
import { useMemo } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useOptionalMeetingDetail } from '../../detail/MeetingDetailContext';
import { speakerQueries } from '../queries';
import { useSpeakersBridge } from '../useBridge';
import { SpeakerPalette } from './SpeakerPalette';
import type { SpeakerPaletteApi } from './useSpeakerPalette';

export function SpeakerPaletteHost({ palette, fromFile }: { palette: SpeakerPaletteApi; fromFile?: boolean }) {
  const bridge = useSpeakersBridge();
  const detail = useOptionalMeetingDetail();
  const all = useQuery(speakerQueries(bridge).all).data;
  const roster = detail?.speakers;
  const speakers = useMemo(() => {
    // Someone just added to the roster may not be in the list yet.
    const list = [...(all ?? [])];
    for (const s of roster ?? []) if (!list.some((k) => k.id === s.id)) list.push({ id: s.id, label: s.label, color: s.color });
    return list;
  }, [all, roster]);
  const meetingIds = useMemo(() => (roster ?? []).map((s) => s.id), [roster]);
  const attribution = useMemo(
    () => ({
      voiceRefSpeakerIds: detail?.voiceRefSpeakerIds,
      learnedVoiceRefSpeakerIds: detail?.learnedVoiceRefSpeakerIds,
      rank: bridge.database.rankSpeakersForSegment,
      preview: bridge.database.previewSegmentReassignment,
    }),
    [bridge, detail?.voiceRefSpeakerIds, detail?.learnedVoiceRefSpeakerIds],
  );
  const target = palette.target;
  if (!target) return null;
  const { line } = target;
  return (
    <SpeakerPalette
      key={line.id}
      speakers={speakers}
      line={line}
      meetingSpeakerIds={meetingIds}
      currentSpeakerId={line.speakerId}
      attribution={attribution}
      fromFile={fromFile ?? detail?.liveSource?.fromFile}
      onAssign={(speakerId) => palette.assign(line, { id: speakerId })}
      onCreate={(name) => palette.create(line, name)}
      onRename={(speakerId, name) => palette.rename({ id: speakerId }, name)}
      onUnassign={() => palette.unassign(line)}
      onClose={palette.close}
    />
  );
}
