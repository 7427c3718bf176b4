// The meeting's side column: "Who's here" with its suggestions taking the
// remaining height, the tags below it (at most 35 % of the window), then the
// related meetings of its series. The same column sits beside the content or
// floats over it.
import type { ReactNode } from 'react';
import { useMeetingTags } from '../../../components/tags';
import { SpeakersPanel, type SpeakersPanelProps } from '../speakers/SpeakersPanel';
import { SpeakerReviewSection } from '../speakers/review/SpeakerReviewSection';
import { SuggestedSection } from '../speakers/suggestions/SuggestedSection';
import type { Id, MeetingRow } from '../types';
import { RelatedMeetingsSection } from './RelatedMeetingsSection';
import { TagsSection } from './TagsSection';
import { useRelatedMeetings } from './useRelatedMeetings';

export interface SideColumnProps {
  meetingId: Id;
  meeting: MeetingRow | null;
  speakers: SpeakersPanelProps;
  /** Speakers with pending speech right now (live only). */
  speakingLive: ReadonlySet<Id>;
  /** Imported from a file: one "Recorded audio" channel. */
  fromFile?: boolean;
  onSelectSpeaker(speakerId: Id): void;
}

export function SideColumn({ meetingId, meeting, speakers, speakingLive, fromFile = false, onSelectSpeaker }: SideColumnProps) {
  const tags = useMeetingTags(meetingId);
  const related = useRelatedMeetings(meeting);
  // The speakers' sections take the one-channel flag as an optional input.
  const channel: object = { fromFile };
  return (
    <div data-testid="side-column" className="flex h-full min-h-0 flex-col gap-4">
      <Scroll className="min-h-0 flex-1">
        <SuggestedSection meetingId={meetingId} speakingLive={speakingLive} {...channel} />
        <SpeakersPanel {...speakers} {...channel} />
        <SpeakerReviewSection meetingId={meetingId} />
      </Scroll>
      <Scroll className="max-h-[35vh] shrink-0">
        <TagsSection tags={tags} />
      </Scroll>
      {related && <RelatedMeetingsSection related={related} onSelectSpeaker={onSelectSpeaker} />}
    </div>
  );
}

function Scroll({ className, children }: { className: string; children: ReactNode }) {
  return <div className={`custom-scrollbar overflow-y-auto ${className}`}>{children}</div>;
}
