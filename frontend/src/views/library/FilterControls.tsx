// The home view's three filter controls: by speaker, by tag and by day, each
// a trigger button with its popover.
//
//   <SpeakerFilterButton speakers={view.availableSpeakers} />
import type { RowSpeaker, Tag } from '../../query/lists';

export function SpeakerFilterButton(_props: { speakers: readonly RowSpeaker[] }) {
  return null;
}

export function TagFilterButton(_props: { tags: readonly Tag[] }) {
  return null;
}

/** Absent when no meeting has a date. */
export function DateFilterButton(_props: { dates: ReadonlySet<string> }) {
  return null;
}
