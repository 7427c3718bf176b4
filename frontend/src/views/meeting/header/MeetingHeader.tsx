// The top of the meeting view: the eyebrow line with its chips, the editable
// title, the meeting's actions, an interrupted import's notice, the split
// banner, then the player bar and the slot the transcript pane draws its tab
// bar into.
import { useState, type ReactNode } from 'react';
import { MoreHorizontal, Trash2 } from 'lucide-react';
import { Button, IconButton } from '../../../components/shared/Buttons';
import { ContextMenu } from '../../../components/shared/ContextMenu';
import { InlineEditableLabel } from '../../../components/shared/InlineEditableLabel';
import { Tooltip } from '../../../components/shared/Tooltip';
import { useNow } from '../../../components/shared/hooks';
import { useSettingsStore } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { CalendarLinkChip } from '../calendar/CalendarLinkChip';
import { CopyCallLinkChip, ScheduledJoinChip } from '../calendar/CallChips';
import type { MeetingRow } from '../types';
import { CaptureControls } from './CaptureControls';
import { eyebrowText } from './eyebrow';
import { moreActionsItems } from './moreActions';
import { ExportMenu } from '../../../components/export/ExportMenu';
import { SendToMenu } from '../../../components/export/SendToMenu';
import { failedWithKeptWork } from '../keptWork';
import { MeetingSettingsTrigger } from '../../../components/meetingSettings/MeetingSettingsTrigger';
import { meetingSettingsInputs } from './meetingSettingsInputs';
import { InterruptedImportBanner } from './InterruptedImportBanner';
import { SplitBanner } from './SplitBanner';
import type { MeetingActions } from './useMeetingActions';
import type { MeetingSplit } from './useMeetingSplit';
import { resendMeeting, useSyncOn } from './useSyncResend';

export interface MeetingHeaderProps {
  meeting: MeetingRow | null;
  syncedFrom: string | null;
  isLive: boolean;
  sessionActive: boolean;
  focus: boolean;
  hasAudio: boolean;
  screenshotCount: number;
  segmentCount: number;
  actions: MeetingActions;
  split: MeetingSplit;
  regenerateChapters(): void;
  playerBar: ReactNode;
  /** Receives the element the transcript pane draws the tab bar into. */
  tabBarSlot(el: HTMLElement | null): void;
}

export function MeetingHeader(props: MeetingHeaderProps) {
  const { meeting, isLive, focus } = props;
  const now = useNow(10_000) / 1000;
  const eyebrow = meeting && (
    <Eyebrow meeting={meeting} sessionActive={props.sessionActive} now={now} syncedFrom={props.syncedFrom} />
  );
  const slot = <div ref={props.tabBarSlot} data-testid="tab-bar-slot" className="min-w-0 flex-1" />;

  if (focus)
    return (
      <header className="flex items-center gap-4 pb-2">
        {eyebrow}
        {slot}
      </header>
    );
  return (
    <header className="flex flex-col gap-2 pb-2">
      {!isLive && !meeting ? (
        <div data-testid="header-placeholder" className="flex flex-col gap-2 py-1" aria-hidden>
          <span className="h-3 w-48 rounded-sm bg-sunken" />
          <span className="h-6 w-80 rounded-sm bg-sunken" />
        </div>
      ) : (
        <>
          {eyebrow}
          <div className="flex items-start gap-4">
            <h1 className="min-w-0 flex-1 font-serif text-display-sm font-medium text-ink">
              <InlineEditableLabel
                value={meeting?.title ?? ''}
                placeholder="New recording"
                editLabel="Edit title"
                onCommit={props.actions.commitTitle}
              />
            </h1>
            {meeting && <ActionsBar {...props} meeting={meeting} />}
          </div>
        </>
      )}
      <InterruptedImportBanner meeting={meeting} />
      <SplitBanner split={props.split} />
      {props.playerBar}
      {slot}
    </header>
  );
}

function Eyebrow({
  meeting,
  sessionActive,
  now,
  syncedFrom,
}: {
  meeting: MeetingRow;
  sessionActive: boolean;
  now: number;
  syncedFrom: string | null;
}) {
  return (
    <div className="flex min-w-0 flex-wrap items-center gap-2 text-xs text-ink-3" data-testid="eyebrow">
      <span>{eyebrowText(meeting, { now, syncedFrom })}</span>
      <CalendarLinkChip meeting={meeting} />
      <CopyCallLinkChip meeting={meeting} />
      <ScheduledJoinChip meeting={meeting} sessionActive={sessionActive} />
    </div>
  );
}

function ActionsBar(props: MeetingHeaderProps & { meeting: MeetingRow }) {
  const { meeting, isLive, actions } = props;
  const { bridge } = usePage();
  const retentionOn = useSettingsStore((s) => s.settings?.audioRetentionDays != null);
  const syncOn = useSyncOn();
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const ended = meeting.state === 'ended';
  // What an interrupted import kept can be exported like a finished meeting's.
  const exportable = ended || failedWithKeptWork(meeting, props.hasAudio, props.segmentCount);
  // "Live" here also covers a recording that is starting or resuming.
  const liveish = isLive || meeting.state === 'starting' || meeting.state === 'restarting';

  const items = moreActionsItems(
    {
      state: meeting.state,
      hasAudio: props.hasAudio,
      keepAudio: meeting.keepAudio === true,
      retentionOn,
      screenshotCount: props.screenshotCount,
      segmentCount: props.segmentCount,
      syncOn,
    },
    {
      openAudioFolder: actions.openAudioFolder,
      toggleKeepAudio: actions.toggleKeepAudio,
      deleteAudio: actions.deleteAudio,
      openMediaFolder: actions.openMediaFolder,
      regenerateChapters: props.regenerateChapters,
      sendToOtherComputers: () => resendMeeting(bridge!.sync, meeting.id),
    },
  );

  return (
    <div className="flex shrink-0 items-center gap-1" data-testid="meeting-actions">
      {isLive && <CaptureControls />}
      {exportable && !isLive && (
        <>
          <ExportMenu meetingId={meeting.id} />
          <SendToMenu meetingId={meeting.id} />
        </>
      )}
      {!liveish &&
        (actions.deleteMeeting.confirming ? (
          <Tooltip content="Click again to confirm">
            <Button size="sm" kind="rec" onClick={actions.deleteMeeting.trigger}>
              <Trash2 size={13} aria-hidden />
              {' Delete?'}
            </Button>
          </Tooltip>
        ) : (
          <IconButton icon={<Trash2 size={15} />} label="Delete recording" onClick={actions.deleteMeeting.trigger} />
        ))}
      <MeetingSettingsTrigger meeting={meetingSettingsInputs(meeting, isLive, ended)} />
      {!isLive && items.length > 0 && (
        <IconButton
          icon={<MoreHorizontal size={15} />}
          label="More actions"
          onClick={(e) => {
            // The menu opens at the button's lower right corner.
            const r = e.currentTarget.getBoundingClientRect();
            setMenuAt({ x: r.right, y: r.bottom });
          }}
        />
      )}
      {menuAt && <ContextMenu at={menuAt} items={items} onClose={() => setMenuAt(null)} />}
    </div>
  );
}
