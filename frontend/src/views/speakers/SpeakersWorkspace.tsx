// The people the system has learnt: the speaker list with its groups, the
// queue of voice prints to review, and one speaker's profile. The list's
// controls live here, so they survive a visit to a profile and back.
//   <SpeakersWorkspace view={{ kind: 'speaker', speakerId }} />
import { useCallback, useState } from 'react';
import type { View } from '../../stores/navigationHistory';
import { useNavigationStore } from '../../stores/navigationStore';
import { ReviewQueue } from './ReviewQueue';
import { SpeakerBrowser, type ListControls } from './SpeakerBrowser';
import { SpeakerDetailPane } from './profile/SpeakerDetailPane';

export type SpeakersRoute = Extract<View, { kind: 'speakers' | 'speakersReview' | 'speaker' }>;

const INITIAL: ListControls = { sort: 'active', groupId: null, search: '', showSilent: false };

export function SpeakersWorkspace({ view }: { view: SpeakersRoute }) {
  const [controls, setControls] = useState<ListControls>(INITIAL);
  const change = useCallback((patch: Partial<ListControls>) => setControls((c) => ({ ...c, ...patch })), []);
  const openGroup = useCallback(
    (groupId: string) => {
      change({ groupId });
      useNavigationStore.getState().navigateSpeakers();
    },
    [change],
  );
  return (
    <div className="h-full" data-testid={`view-${view.kind}`}>
      {view.kind === 'speaker' ? (
        <SpeakerDetailPane key={view.speakerId} speakerId={view.speakerId} onOpenGroup={openGroup} />
      ) : view.kind === 'speakersReview' ? (
        <ReviewQueue />
      ) : (
        <SpeakerBrowser controls={controls} onChange={change} />
      )}
    </div>
  );
}
