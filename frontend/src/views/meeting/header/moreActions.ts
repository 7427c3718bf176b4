// The entries of the header's "More actions" menu, in their order, for a
// meeting's facts.
import type { MenuItem } from '../../../components/shared/ContextMenu';

export interface MoreActionsFacts {
  state: string | null;
  hasAudio: boolean;
  keepAudio: boolean;
  /** The setting `audioRetentionDays` is set (audio is deleted by age). */
  retentionOn: boolean;
  screenshotCount: number;
  segmentCount: number;
  syncOn: boolean;
}

export interface MoreActionsHandlers {
  openAudioFolder(): void;
  toggleKeepAudio(): void;
  deleteAudio(): void;
  openMediaFolder(): void;
  regenerateChapters(): void;
  sendToOtherComputers(): void;
}

export function moreActionsItems(f: MoreActionsFacts, h: MoreActionsHandlers): MenuItem[] {
  const ended = f.state === 'ended';
  const items: MenuItem[] = [{ label: 'Open audio folder', disabled: !f.hasAudio, onSelect: h.openAudioFolder }];
  if (f.retentionOn || f.keepAudio)
    items.push({
      label: f.keepAudio ? 'Stop keeping audio recording' : 'Keep audio recording',
      disabled: !(f.hasAudio || f.keepAudio),
      onSelect: h.toggleKeepAudio,
    });
  items.push({ label: 'Delete audio recording', disabled: !f.hasAudio, onSelect: h.deleteAudio });
  if (f.screenshotCount > 0) items.push({ label: 'Open media folder', onSelect: h.openMediaFolder });
  if (ended && f.segmentCount > 0)
    items.push({ label: 'Regenerate chapters', confirmLabel: 'Click to confirm', onSelect: h.regenerateChapters });
  if (f.syncOn && ended) items.push({ label: 'Send to your other computers', onSelect: h.sendToOtherComputers });
  return items;
}
