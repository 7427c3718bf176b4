// What happens when a call starts, for each recording behaviour: the card
// vorma shows, or the record button for manual recording.
import { Circle } from 'lucide-react';
import { NotificationCard, type CardNotification } from '../../../components/cards';
import type { Behaviour } from '../answers';
import { PreviewCaption } from './TranscriptLines';
import { useCardCountdown } from './usePreviewClocks';

const ASK: CardNotification = {
  id: 'preview-ask',
  type: 'call.inProgress',
  data: { appName: 'Zoom', actions: [{ id: 'record', label: 'Record' }] },
};
const RECORDING: CardNotification = {
  id: 'preview-record',
  type: 'recording.started',
  data: { appName: 'Zoom', startedOrigin: 'auto', actions: [{ id: 'decline', label: 'Do not record this call' }] },
};

const ignore = () => {};

function PreviewCard({ notification }: { notification: CardNotification }) {
  const { visible, progress } = useCardCountdown();
  return (
    <div data-testid="preview-card" data-progress={progress}>
      <NotificationCard notification={notification} visible={visible} closing={false} hovered={false} progress={progress} onAction={ignore} onClose={ignore} />
    </div>
  );
}

const NOTE = 'You can choose where notifications appear, or turn them off, in Settings.';

export function DetectionPreview({ behaviour, manualLead }: { behaviour: Behaviour | null; manualLead?: string }) {
  if (behaviour === 'ask' || behaviour === 'record')
    return (
      <div>
        <PreviewCaption>{behaviour === 'ask' ? 'When a call starts, vorma asks you:' : 'When a call starts, vorma tells you:'}</PreviewCaption>
        <PreviewCard notification={behaviour === 'ask' ? ASK : RECORDING} />
        <p className="mt-3 text-xs text-ink-3">{NOTE}</p>
      </div>
    );
  return (
    <div>
      <PreviewCaption>{manualLead ?? 'Recording starts when you press this:'}</PreviewCaption>
      <span aria-hidden className="inline-flex h-9 items-center gap-2 rounded-full bg-rec px-4 text-sm font-medium text-white">
        <Circle size={10} fill="currentColor" />
        Record
      </span>
      <p className="mt-3 text-xs text-ink-3">Or use the tray menu, or set a global hotkey in settings.</p>
    </div>
  );
}
