// The queue of voice prints to confirm: one card per print, "Yes" keeps it,
// "No" removes it; a card leaves when the queue is read again.
import { useMemo, useState } from 'react';
import { Button, ErrorState, PageFrame, PageHeader } from '../../components/shared';
import { relativeTime } from '../../format/durations';
import { SpeakerAvatar } from '../meeting/speakers/SpeakerAvatar';
import { printActions } from '../meeting/speakers/review/reviewActions';
import { useVoicePlayback } from '../meeting/speakers/review/usePlayback';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import { useReviewQueue } from './queries';
import { Skeleton } from './Skeleton';
import { reviewKey, type ReviewItem } from './types';
import { VoiceRefWaveform } from './VoiceRefWaveform';

export const REVIEW_GUIDANCE =
  "Listen carefully to each clip, and confirm it only if it's clearly the person named, with no other voices mixed in. vorma uses these prints to recognise who's speaking, so a bad print leads to wrong names on your meetings. If in doubt, remove it - vorma will capture a better one later.";

export function ReviewQueue() {
  const queue = useReviewQueue();
  const items = queue.data ?? [];
  return (
    <PageFrame>
      <PageHeader title="Voice prints to review" />
      <p className="mb-4 max-w-2xl text-sm text-ink-2">{REVIEW_GUIDANCE}</p>
      {queue.isError && items.length === 0 ? (
        <ErrorState error={queue.error} title="Couldn't load the voice prints" />
      ) : queue.isPending ? (
        <Skeleton rows={3} tall />
      ) : items.length === 0 ? (
        <p className="py-10 text-center text-sm text-ink-3">You're all caught up. New voice prints show up here to review.</p>
      ) : (
        <ul className="flex flex-col gap-3">
          {items.map((item) => (
            <ReviewCard key={reviewKey(item)} item={item} />
          ))}
        </ul>
      )}
    </PageFrame>
  );
}

export function ReviewCard({ item }: { item: ReviewItem }) {
  const bridge = useSpeakersBridge();
  const actions = useMemo(() => printActions(bridge), [bridge]);
  const playback = useVoicePlayback(item.speakerId);
  const [pending, setPending] = useState(false);
  const answer = (run: () => Promise<boolean>) => {
    setPending(true);
    void run().then((ok) => !ok && setPending(false));
  };
  const when = item.meetingStartedAt ?? item.createdAt;
  return (
    <li data-review-key={reviewKey(item)} className="flex gap-3 rounded-md border border-line p-3">
      <SpeakerAvatar speaker={{ id: item.speakerId, label: item.speakerLabel, color: item.speakerColor }} size={32} />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-medium text-ink">{`Is this ${item.speakerLabel ?? 'Unnamed voice'}?`}</div>
        <div className="truncate text-xs text-ink-3">{[item.meetingTitle, relativeTime(when)].filter(Boolean).join(' · ')}</div>
        <div className="my-1.5 flex">
          <VoiceRefWaveform speakerId={item.speakerId} slot={item.slot} duration={item.duration} ambiguous={item.ambiguous} playback={playback} />
        </div>
        {item.segmentText && <p className="line-clamp-2 text-xs text-ink-2">{`“${item.segmentText}”`}</p>}
      </div>
      <div className="flex shrink-0 items-start gap-1.5">
        <Button size="sm" kind="ghost" disabled={pending} onClick={() => answer(() => actions.del(item.speakerId, item.slot))}>
          No
        </Button>
        <Button size="sm" kind="soft" disabled={pending} onClick={() => answer(() => actions.markReviewed(item.speakerId, item.slot, item.speakerLabel))}>
          Yes
        </Button>
      </div>
    </li>
  );
}
