// The top of a profile: face (changes colour), name (edited in place), what
// they've done, the More menu, and the e-mail and group rows.
import { useRef, useState } from 'react';
import { MoreHorizontal } from 'lucide-react';
import { IconButton, InlineEditableLabel, Tooltip } from '../../../components/shared';
import { SpeakerEmailsField } from '../../../components/settings';
import { relativeTime } from '../../../format/durations';
import { speakerColorIndex } from '../../../format/speaker';
import { ColorPicker } from '../../meeting/speakers/panel/ColorPicker';
import { SpeakerAvatar } from '../../meeting/speakers/SpeakerAvatar';
import { useSpeakersBridge } from '../../meeting/speakers/useBridge';
import { DropMenu, MenuRow } from '../DropMenu';
import { countText, speechDuration } from '../peopleList';
import type { SpeakerDetail } from './detail';
import { GroupsRow } from './GroupsRow';

export function profileMeta(d: Pick<SpeakerDetail, 'meetingCount' | 'totalSpeakingDurationMs' | 'lastSeen'>, now?: number): string {
  let meta = countText(d.meetingCount, 'meeting');
  if (d.totalSpeakingDurationMs > 0) meta += ` · ${speechDuration(d.totalSpeakingDurationMs)} of speech`;
  if (d.lastSeen !== null) meta += ` · last seen ${relativeTime(d.lastSeen, now)}`;
  return meta;
}

export interface SpeakerDetailHeaderProps {
  speakerId: string;
  detail: SpeakerDetail;
  onDetail(patch: Partial<SpeakerDetail>): void;
  canMerge: boolean;
  onMerge(): void;
  onDelete(): void;
  onOpenGroup(groupId: string): void;
  onGroupsChanged(): void;
}

export function SpeakerDetailHeader({ speakerId, detail, onDetail, canMerge, onMerge, onDelete, onOpenGroup, onGroupsChanged }: SpeakerDetailHeaderProps) {
  const bridge = useSpeakersBridge();
  const avatar = useRef<HTMLButtonElement | null>(null);
  const [picking, setPicking] = useState(false);
  const [menu, setMenu] = useState(false);
  const log = (what: string) => (e: unknown) => console.error(`[SpeakerDetailHeader] ${what} failed:`, e);
  const speaker = { id: speakerId, label: detail.label, color: detail.color };

  const rename = (label: string) => {
    onDetail({ label });
    bridge.database.renameSpeaker(speakerId, label).catch(log('renaming'));
  };
  const recolour = (color: number) => {
    setPicking(false);
    onDetail({ color });
    bridge.database.setSpeakerColor(speakerId, color).catch(log('changing the colour'));
  };
  return (
    <header className="py-gutter-y">
      <div className="flex items-center gap-4">
        <Tooltip content="Change colour">
          <button ref={avatar} type="button" aria-label="Change colour" className="rounded-full" onClick={() => setPicking(true)}>
            <SpeakerAvatar speaker={speaker} size={52} />
          </button>
        </Tooltip>
        {picking && <ColorPicker anchor={avatar.current} current={speakerColorIndex(detail.color, speakerId)} onPick={recolour} onClose={() => setPicking(false)} />}
        <div className="min-w-0 flex-1">
          <h1 className="font-serif text-display-sm font-medium text-ink">
            <InlineEditableLabel value={detail.label} placeholder="Unnamed speaker" editLabel="Edit name" onCommit={rename} />
          </h1>
          <div className="text-sm text-ink-3">{profileMeta(detail)}</div>
        </div>
        {!detail.isUser && (
          <DropMenu
            label="More"
            open={menu}
            closeOnScroll
            onClose={() => setMenu(false)}
            trigger={<IconButton icon={<MoreHorizontal size={16} />} label="More" onClick={() => setMenu((m) => !m)} />}
          >
            {canMerge && (
              <MenuRow
                onSelect={() => {
                  setMenu(false);
                  onMerge();
                }}
              >
                Merge into…
              </MenuRow>
            )}
            <MenuRow
              className="text-rec-ink"
              onSelect={() => {
                setMenu(false);
                onDelete();
              }}
            >
              Delete speaker
            </MenuRow>
          </DropMenu>
        )}
      </div>
      <dl className="mt-4 grid grid-cols-[6rem_1fr] items-start gap-x-3 gap-y-2 text-sm">
        <dt className="pt-1 text-ink-3">Emails</dt>
        <dd>
          <SpeakerEmailsField speakerId={speakerId} label={detail.label ?? ''} />
        </dd>
        <dt className="pt-1 text-ink-3">Groups</dt>
        <dd>
          <GroupsRow speakerId={speakerId} groups={detail.groups} onOpenGroup={onOpenGroup} onChanged={onGroupsChanged} />
        </dd>
      </dl>
    </header>
  );
}
