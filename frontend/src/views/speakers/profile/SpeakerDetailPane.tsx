// One speaker's profile: header, voice prints, notes, the search in other
// meetings and the recent meetings; merge and delete with their confirmations.
import { useState } from 'react';
import { ErrorState, PageFrame } from '../../../components/shared';
import { ConfirmDialog } from '../../../components/settings';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import type { SpeakerEntry } from '../types';
import { Skeleton } from '../Skeleton';
import { MergePalette } from './MergePalette';
import { deleteWarning, mergeWarning, nameOr } from './profileText';
import { RecentMeetings } from './RecentMeetings';
import { SpeakerCrossMeetingScan } from './SpeakerCrossMeetingScan';
import { SpeakerDetailHeader } from './SpeakerDetailHeader';
import { SpeakerNotes } from './SpeakerNotes';
import { useSpeakerProfile } from './useSpeakerProfile';
import { VoicePrintsSection } from './VoicePrintsSection';

export function SpeakerDetailPane({ speakerId, onOpenGroup }: { speakerId: string; onOpenGroup(groupId: string): void }) {
  const profile = useSpeakerProfile(speakerId);
  const { detail, setDetail, loading, prints, candidates, targets } = profile;
  const [merging, setMerging] = useState(false);
  const [mergeTarget, setMergeTarget] = useState<SpeakerEntry | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [busy, setBusy] = useState(false);
  const db = useSpeakersBridge().database;

  if (loading)
    return (
      <PageFrame>
        <div className="py-gutter-y">
          <Skeleton rows={5} />
        </div>
      </PageFrame>
    );
  if (!detail && profile.loadError !== null)
    return (
      <PageFrame>
        <ErrorState error={profile.loadError} title="Couldn't load this speaker" />
      </PageFrame>
    );
  if (!detail)
    return (
      <PageFrame>
        <p className="py-10 text-center text-sm text-ink-3">Speaker not found.</p>
      </PageFrame>
    );

  const name = nameOr(detail.label);
  const act = (work: () => Promise<unknown>, then: () => void) => {
    setBusy(true);
    work().then(then, (error: unknown) => {
      console.error('[SpeakerDetailPane] removing the speaker failed:', error);
      setBusy(false);
    });
  };
  const merge = mergeTarget ? mergeWarning(name, mergeTarget.label ?? 'the target') : null;
  const del = deleteWarning(name);

  return (
    <PageFrame>
      <div className="flex flex-col gap-8 lg:flex-row">
        <div className="min-w-0 flex-1">
          <SpeakerDetailHeader
            speakerId={speakerId}
            detail={detail}
            onDetail={(patch) => setDetail((d) => (d ? { ...d, ...patch } : d))}
            canMerge={targets.length > 0}
            onMerge={() => setMerging(true)}
            onDelete={() => setDeleting(true)}
            onOpenGroup={onOpenGroup}
            onGroupsChanged={() => void profile.reloadDetail()}
          />
          <VoicePrintsSection speakerId={speakerId} label={detail.label} prints={prints} candidates={candidates} />
          <SpeakerNotes speakerId={speakerId} initial={detail.notes} />
          {!detail.isUser && (
            <SpeakerCrossMeetingScan key={speakerId} speakerId={speakerId} label={detail.label} hasPrints={prints.length > 0} onApplied={() => void profile.reloadDetail()} />
          )}
        </div>
        {detail.meetings.length > 0 && <RecentMeetings meetings={detail.meetings} />}
      </div>
      {merging && (
        <MergePalette
          fromLabel={detail.label}
          targets={targets}
          onClose={() => setMerging(false)}
          onPick={(t) => {
            setMerging(false);
            setMergeTarget(t);
          }}
        />
      )}
      {mergeTarget && merge && (
        <ConfirmDialog
          title={merge.title}
          body={
            <>
              <p>{merge.sameness}</p>
              <p className="mt-2">{merge.effect}</p>
            </>
          }
          confirm={merge.confirm}
          busyLabel={busy ? 'Merging…' : null}
          onCancel={() => setMergeTarget(null)}
          onConfirm={() =>
            act(
              () => db.deleteSpeaker(speakerId, mergeTarget.id),
              () => useNavigationStore.getState().speakerMerged(speakerId, mergeTarget.id),
            )
          }
        />
      )}
      {deleting && (
        <ConfirmDialog
          title={del.title}
          body={del.body}
          confirm="Delete permanently"
          busyLabel={busy ? 'Deleting…' : null}
          onCancel={() => setDeleting(false)}
          onConfirm={() => act(() => db.deleteSpeaker(speakerId), () => useNavigationStore.getState().speakerDeleted(speakerId))}
        />
      )}
    </PageFrame>
  );
}
