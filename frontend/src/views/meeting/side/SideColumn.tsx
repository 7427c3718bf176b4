// The meeting's side column: "Who's here" with the matcher's questions, the
// tags under it (at most 35 % of the window), then the related meetings of
// its series. The sections stack from the top; the panel scrolls inside once
// the column runs out of height. The same column sits beside the content or
// floats over it.
import type { ReactNode } from 'react';
import { useMeetingTags } from '../../../components/tags';
import { useMeetingLines } from '../detail/MeetingLinesContext';
import { SpeakersPanel, type SpeakersPanelProps } from '../speakers/SpeakersPanel';
import type { Id, MeetingRow } from '../types';
import { RelatedMeetingsSection } from './RelatedMeetingsSection';
import { TagsSection } from './TagsSection';
import { useRelatedMeetings } from './useRelatedMeetings';

export interface SideColumnProps {
  meetingId: Id;
  meeting: MeetingRow | null;
  /** The panel's settings; its lines come from the meeting's lines. */
  speakers: Omit<SpeakersPanelProps, 'committedSegments'>;
  /** Imported from a file: one "Recorded audio" channel. */
  fromFile?: boolean;
  onSelectSpeaker(speakerId: Id): void;
}

export function SideColumn({ meetingId, meeting, speakers, fromFile = false, onSelectSpeaker }: SideColumnProps) {
  const tags = useMeetingTags(meetingId);
  const related = useRelatedMeetings(meeting);
  return (
    <div data-testid="side-column" className="flex h-full min-h-0 flex-col gap-4">
      <Scroll testId="side-speakers" className="min-h-0 shrink">
        <SpeakersSection {...speakers} fromFile={fromFile} />
      </Scroll>
      {/* Inset like the panel's own header, so the section titles line up. */}
      <Scroll testId="side-tags" className="max-h-[35vh] shrink-0 px-3">
        <TagsSection tags={tags} />
      </Scroll>
      {related && (
        <div className="px-3">
          <RelatedMeetingsSection related={related} onSelectSpeaker={onSelectSpeaker} />
        </div>
      )}
    </div>
  );
}

/** The panel is the one part of the column that draws the lines, so it alone redraws when one arrives. */
function SpeakersSection(props: Omit<SpeakersPanelProps, 'committedSegments'>) {
  const { talk } = useMeetingLines();
  return <SpeakersPanel {...props} committedSegments={talk} showSuggested />;
}

function Scroll({ className, testId, children }: { className: string; testId: string; children: ReactNode }) {
  return (
    <div data-testid={testId} className={`custom-scrollbar overflow-y-auto ${className}`}>
      {children}
    </div>
  );
}
