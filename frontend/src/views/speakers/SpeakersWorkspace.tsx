// The people the system has learnt: the speaker list with its groups, the
// queue of voice prints to review, and one speaker's profile.
//   <SpeakersWorkspace view={{ kind: 'speaker', speakerId }} />
import type { View } from '../../stores/navigationHistory';

export type SpeakersRoute = Extract<View, { kind: 'speakers' | 'speakersReview' | 'speaker' }>;

export function SpeakersWorkspace({ view }: { view: SpeakersRoute }) {
  return (
    <div className="p-6" data-testid={`view-${view.kind}`}>
      <h1 className="text-lg font-semibold">Speakers</h1>
    </div>
  );
}
