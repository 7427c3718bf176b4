// The main window's screen for one meeting.
import type { Id } from './types';

export interface MeetingViewProps {
  meetingId: Id;
  onDelete(): void;
  onSelectSpeaker(speakerId: Id): void;
}

export function MeetingView(props: MeetingViewProps) {
  return <div data-testid="meeting-view" data-meeting-id={props.meetingId} />;
}
