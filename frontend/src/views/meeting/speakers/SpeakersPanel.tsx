// "Who's here": the meeting's voices on each channel, with the matcher's
// questions above them (the meeting view asks for those on open).
import { useMemo, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { PanelRightClose } from 'lucide-react';
import { IconButton } from '../../../components/shared';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { TranscriptLine } from '../types';
import { channelLabel, type Channel } from './channels';
import { AddPersonPalette } from './panel/AddPersonPalette';
import { ChannelSection } from './panel/ChannelSection';
import { useParticipantChannels } from './panel/participants';
import { channelOf, statsOf, type Phase, type PersonStats } from './panel/roster';
import { createTalkTally } from './panel/talkTally';
import { useMeetingSpeakerActions } from './panel/useMeetingSpeakerActions';
import { speakerQueries } from './queries';
import { useMeetingCandidates, useSpeakingNow } from './state/selectors';
import { useUserSpeakerStore } from './state/userSpeakerStore';
import { SuggestedSection } from './suggestions/SuggestedSection';
import { useUnclaimedLines } from './suggestions/UnclaimedLinesAsk';
import { usePanelClock } from './usePanelClock';
import { useSpeakersBridge } from './useBridge';

// Made once and shared: the panel redraws as live lines arrive.
const HIDE_ICON = <PanelRightClose size={14} />;

export interface SpeakersPanelProps {
  /** Committed lines, or the talk substitutes while loading. */
  committedSegments: TranscriptLine[];
  isLive: boolean;
  /** The meeting's phase: its state, or "live". */
  phase: string;
  onSelectSpeaker(speakerId: string): void;
  onToggleLocked(channel: 'mic' | 'system'): void;
  onToggleCollapsed(): void;
  /** Imported from a file: one "Recorded audio" channel. */
  fromFile?: boolean;
  /** Draws the matcher's questions above the channels (where the frame does not draw them itself). */
  showSuggested?: boolean;
}

export const phaseOf = (phase: string): Phase => (phase === 'live' ? 'live' : phase === 'scheduled' ? 'scheduled' : 'ended');

export function SpeakersPanel({ committedSegments, isLive, phase, onSelectSpeaker, onToggleLocked, onToggleCollapsed, fromFile: fromFileProp, showSuggested = false }: SpeakersPanelProps) {
  const bridge = useSpeakersBridge();
  const detail = useMeetingDetailContext();
  const { meetingId, meeting, speakers: roster } = detail;
  const fromFile = fromFileProp ?? detail.liveSource?.fromFile ?? false;
  const all = useQuery(speakerQueries(bridge).all).data ?? [];
  const userId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  const participants = useParticipantChannels(meetingId);
  const candidates = useMeetingCandidates(meetingId);
  const questions = useUnclaimedLines(meetingId);
  const speaking = useSpeakingNow(isLive);
  const now = usePanelClock(isLive);
  const actions = useMeetingSpeakerActions({ meetingId, allSpeakers: all, roster, setRoster: detail.setSpeakers });
  const [adding, setAdding] = useState<Channel | null>(null);
  const kind = phaseOf(phase);

  const startMs = meeting?.startedAt != null ? meeting.startedAt * 1000 : null;
  // Live lines arrive at the end: the tally adds only those since the last list.
  const [tallyOf] = useState(createTalkTally);
  const talk = useMemo(() => tallyOf(committedSegments), [tallyOf, committedSegments]);
  const stats = useMemo(() => {
    const map = new Map<string, PersonStats>();
    for (const s of roster) map.set(s.id, statsOf(s.id, talk, startMs, now, userId));
    return map;
  }, [roster, talk, startMs, now, userId]);
  const byChannel = useMemo(() => {
    const split: Record<Channel, typeof roster> = { mic: [], system: [] };
    for (const s of roster) split[channelOf(s, talk, { participants, userId, fromFile })].push(s);
    return split;
  }, [roster, talk, participants, userId, fromFile]);
  const voice = useMemo(
    () => ({
      withPrint: detail.voiceRefSpeakerIds ? new Set(detail.voiceRefSpeakerIds) : null,
      learned: new Set(detail.learnedVoiceRefSpeakerIds ?? []),
      asked: new Set(questions.map((q) => q.speakerId)),
      userId,
    }),
    [detail.voiceRefSpeakerIds, detail.learnedVoiceRefSpeakerIds, questions, userId],
  );
  const suggestedIds = useMemo(() => new Set(candidates.map((c) => c.speakerId)), [candidates]);
  const inferredIds = useMemo(() => new Set(candidates.filter((c) => c.kind === 'inferred').map((c) => c.speakerId)), [candidates]);
  const hint = detail.chrome?.hintLocked ?? 0;
  const channels: Channel[] = fromFile ? ['system'] : ['mic', 'system'];

  return (
    <div className="flex flex-col" aria-label="Who's here">
      <div className="flex items-center px-3 pb-1 pt-2">
        <h2 className="text-2xs font-semibold uppercase tracking-wide text-ink-3">Who's here</h2>
        <IconButton icon={HIDE_ICON} label="Hide panel" size="xs" className="ml-auto" onClick={onToggleCollapsed} />
      </div>
      {showSuggested && <SuggestedSection meetingId={meetingId} speakingLive={speaking} now={now} fromFile={fromFile} />}
      {channels.map((channel) => (
        <ChannelSection
          key={channel}
          meetingId={meetingId}
          channel={channel}
          label={channelLabel(channel, fromFile)}
          fromFile={fromFile}
          people={byChannel[channel]}
          stats={stats}
          phase={kind}
          userId={userId}
          locked={(channel === 'mic' ? meeting?.micLocked : meeting?.systemLocked) === true}
          lockedByHint={(hint & (channel === 'mic' ? 1 : 2)) !== 0}
          question={questions.find((q) => q.channel === channel) ?? null}
          voice={voice}
          speaking={speaking}
          suggestedIds={suggestedIds}
          inferredIds={inferredIds}
          onToggleLocked={onToggleLocked}
          onAdd={setAdding}
          onSelectSpeaker={onSelectSpeaker}
          onRemove={actions.remove}
        />
      ))}
      {adding && (
        <AddPersonPalette
          meetingId={meetingId}
          channel={adding}
          all={all}
          rosterIds={new Set(roster.map((s) => s.id))}
          actions={actions}
          onClose={() => setAdding(null)}
        />
      )}
    </div>
  );
}
