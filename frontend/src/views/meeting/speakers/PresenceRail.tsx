// The collapsed side column: faces of the meeting's voices. The meeting view
// asks for the matcher's questions on open; the rail only reads the stores.
import { useMemo, useState } from 'react';
import { PanelRightOpen, Sparkles, Tag } from 'lucide-react';
import { IconButton, Tooltip } from '../../../components/shared';
import { useMeetingDetailContext } from '../detail/MeetingDetailContext';
import type { TranscriptLine } from '../types';
import { orderChannel, VISIBLE_PER_CHANNEL } from './panel/roster';
import { createTalkTally } from './panel/talkTally';
import { SpeakerAvatar } from './SpeakerAvatar';
import { useMeetingCandidates, useMeetingLockProposal, useSpeakingNow } from './state/selectors';
import { useUserSpeakerStore } from './state/userSpeakerStore';
import { displayName } from './wording';

export interface PresenceRailProps {
  committedSegments: TranscriptLine[];
  tagCount: number;
  isLive: boolean;
  onExpand(): void;
}

export function PresenceRail({ committedSegments, tagCount, isLive, onExpand }: PresenceRailProps) {
  const { meetingId, speakers } = useMeetingDetailContext();
  const userId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  const candidates = useMeetingCandidates(meetingId);
  const proposal = useMeetingLockProposal(meetingId);
  const pending = candidates.length > 0 || proposal !== null;
  const speaking = useSpeakingNow(isLive);
  // Who has a line of some length, from a tally that adds only the lines that arrived since the last list.
  const [tallyOf] = useState(createTalkTally);
  const talk = useMemo(() => tallyOf(committedSegments), [tallyOf, committedSegments]);
  const spoke = (id: string) => id !== '' && (talk.bySpeaker.get(id)?.ownMs ?? 0) > 0;
  const { visible, overflow } = orderChannel(speakers, spoke, userId);
  const ordered = [...visible, ...overflow];
  const shown = ordered.slice(0, VISIBLE_PER_CHANNEL);
  const more = ordered.length - shown.length;
  return (
    <div className="flex flex-col items-center gap-2 py-2" aria-label="Presence">
      <IconButton icon={<PanelRightOpen size={14} />} label="Show panel" onClick={onExpand} />
      {pending && (
        <IconButton
          icon={<Sparkles size={14} />}
          label="Review suggestions"
          tooltip="Pending suggestions. Expand to review"
          className="text-warn"
          onClick={onExpand}
        />
      )}
      {shown.map((s) => {
        const name = displayName(s.label);
        return (
          <Tooltip key={s.id} content={name} side="left">
            <button type="button" aria-label={name} className="rounded-full" onClick={onExpand}>
              <SpeakerAvatar speaker={s} size={24} ring={speaking.has(s.id) ? 'speaking' : 'neutral'} />
            </button>
          </Tooltip>
        );
      })}
      {more > 0 && (
        <Tooltip content={`${more} more`} side="left">
          <button type="button" aria-label={`${more} more`} className="h-6 w-6 rounded-full bg-sunken text-2xs text-ink-2" onClick={onExpand}>
            +{more}
          </button>
        </Tooltip>
      )}
      <IconButton icon={<Tag size={14} />} label={tagCount > 0 ? 'Show tags' : 'Add tags'} className="mt-auto" onClick={onExpand} />
    </div>
  );
}
