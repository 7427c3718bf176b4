// "Is this Ada?": a voice print learned in the meeting, to confirm or drop.
import { useMemo, useState } from 'react';
import { Button } from '../../../../components/shared';
import { SpeakerAvatar } from '../SpeakerAvatar';
import { useSpeakersBridge } from '../useBridge';
import { PlayButton } from './PlayButton';
import { printActions } from './reviewActions';
import { useVoicePlayback } from './usePlayback';
import type { ReviewPrint } from './voices';

export function PrintRow({ print }: { print: ReviewPrint }) {
  const bridge = useSpeakersBridge();
  const actions = useMemo(() => printActions(bridge), [bridge]);
  const playback = useVoicePlayback(print.speakerId);
  const [pending, setPending] = useState(false);
  const run = (answer: () => Promise<boolean>) => {
    setPending(true);
    void answer().then((ok) => !ok && setPending(false));
  };
  const playing = playback.playingSlot === print.slot;
  return (
    <li className="flex items-center gap-2 py-1.5">
      <SpeakerAvatar speaker={{ id: print.speakerId, label: print.speakerLabel, color: print.speakerColor }} />
      <div className="min-w-0 flex-1">
        <div className="text-sm text-ink">{print.speakerLabel ? `Is this ${print.speakerLabel}?` : 'Is this the right voice?'}</div>
        <div className="truncate text-xs text-ink-3">{print.segmentText ? `“${print.segmentText}”` : 'New voice print'}</div>
      </div>
      <PlayButton
        playing={playing}
        progress={playback.progress}
        label={print.speakerLabel ?? 'voice print'}
        duration={print.duration}
        onClick={() => playback.play(print.slot)}
      />
      <Button size="sm" kind="soft" disabled={pending} onClick={() => run(() => actions.markReviewed(print.speakerId, print.slot, print.speakerLabel))}>
        Yes
      </Button>
      <Button size="sm" kind="ghost" disabled={pending} onClick={() => run(() => actions.del(print.speakerId, print.slot))}>
        Not them
      </Button>
    </li>
  );
}
