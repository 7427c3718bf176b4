// One meeting of the library or of the upcoming strip: status dot, title with
// its badges and tags, the when line, the people, and actions on hover; the
// row menu opens from "More" or a right-click.
//
//   <RecordingRow meeting={row} now={nowSeconds} onHomeList canMergeWithNext />
import { memo, useCallback, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { MoreHorizontal } from 'lucide-react';
import { ExportMenu } from '../../components/export/ExportMenu';
import { SendToMenu } from '../../components/export/SendToMenu';
import { Badge, IconButton } from '../../components/shared/Buttons';
import { ContextMenu, type MenuItem } from '../../components/shared/ContextMenu';
import { cn } from '../../components/shared/cn';
import { useNow } from '../../components/shared/hooks';
import { MeetingTagPopover } from '../../components/tags/MeetingTagPopover';
import { TagChip } from '../../components/tags/TagChip';
import type { MeetingRow, RowSpeaker } from '../../query/lists';
import { useEngineStore } from '../../stores/engineStore';
import { useNavigationStore } from '../../stores/navigationStore';
import { prefetchMeeting } from '../meeting/detail/prefetch';
import { usePage } from '../../windows/PageContext';
import { rowMenuEntries, type RowAction } from './rowMenu';
import { importBadge, importPercent, liveBadge, statusDot, whenLine, type StatusDot } from './rowRules';
import { RowSpeakers } from './RowSpeakers';

const NO_SPEAKERS: readonly RowSpeaker[] = [];

export interface RecordingRowProps {
  meeting: MeetingRow;
  /** The page clock, seconds. */
  now: number;
  maybes?: readonly RowSpeaker[];
  /** Merges and moving to imports are offered only in the recordings list. */
  onHomeList?: boolean;
  canMergeWithNext?: boolean;
  canMergeIntoPrevious?: boolean;
  /** More actions beside the menus (the upcoming strip's meeting settings). */
  extraActions?: ReactNode;
  first?: boolean;
  last?: boolean;
}

const DOT_CLASS: Record<StatusDot, string> = {
  importing: 'import-breathe bg-accent',
  recording: 'recording-dot bg-rec',
  today: 'bg-accent',
  idle: 'bg-ink-4',
};

const logFailure = (what: string) => (error: unknown) => console.error(`[HomeView] ${what} failed:`, error);

function LiveBadge({ startedAt }: { startedAt: unknown }) {
  const now = useNow(1000) / 1000;
  return <Badge kind="rec">{liveBadge(startedAt, now)}</Badge>;
}

function ImportBadge() {
  const percent = useEngineStore((s) => importPercent(s.importProgress, s.segments));
  return <Badge kind="accent">{importBadge(percent)}</Badge>;
}

function RecordingRowView({
  meeting,
  now,
  maybes = NO_SPEAKERS,
  onHomeList = false,
  canMergeWithNext = false,
  canMergeIntoPrevious = false,
  extraActions,
  first = false,
  last = false,
}: RecordingRowProps) {
  const { bridge } = usePage();
  const client = useQueryClient();
  const rowRef = useRef<HTMLDivElement | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [tagsOpen, setTagsOpen] = useState(false);
  const active = useEngineStore((s) => s.isSessionActive && s.activeMeetingId === meeting.id);
  const id = meeting.id;

  const open = () => {
    const nav = useNavigationStore.getState();
    if (active) nav.navigateLive(id);
    else nav.selectMeeting(id, meeting);
  };
  const prefetch = () => {
    if (bridge) prefetchMeeting(client, bridge, id);
  };

  const run = (action: RowAction) => {
    const db = bridge?.database;
    if (action === 'tags') return setTagsOpen(true);
    if (!db) return;
    if (action === 'mergeWithNext') db.mergeWithNext(id).catch(logFailure('merge with next'));
    else if (action === 'mergeIntoPrevious') db.mergeIntoPrevious(id).catch(logFailure('merge into previous'));
    else if (action === 'moveToImports') db.demoteMeetingToImport(id).catch(logFailure('move to imports'));
    else if (action === 'delete') db.deleteMeeting(id).catch(logFailure('delete'));
    else if (action === 'toggleAutoRecord')
      db.setMeetingSkipAutoRecord(id, meeting.skipAutoRecord !== true).catch((error: unknown) =>
        console.error('[RecordingRow] skip auto-record failed:', error),
      );
  };
  const items: MenuItem[] = rowMenuEntries(meeting, {
    onHomeList,
    beingRecorded: active,
    merge: { withNext: canMergeWithNext, withPrevious: canMergeIntoPrevious },
  }).map((e) => ({ label: e.label, disabled: e.disabled, confirmLabel: e.confirmLabel, onSelect: () => run(e.action) }));
  const closeMenu = useCallback(() => setMenuAt(null), []);
  const closeTags = useCallback(() => setTagsOpen(false), []);

  const onClick = (e: MouseEvent) => {
    if (e.ctrlKey || e.metaKey) return;
    open();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
    e.preventDefault();
    open();
  };
  const onContextMenu = (e: MouseEvent) => {
    if (items.length === 0) return;
    e.preventDefault();
    setMenuAt({ x: e.clientX, y: e.clientY });
  };
  const openMoreMenu = (e: MouseEvent<HTMLButtonElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    setMenuAt({ x: r.right, y: r.bottom });
  };

  const ended = meeting.state === 'ended';
  const dot = statusDot(meeting, { active, now });
  const unassigned = typeof meeting.unassignedMinutes === 'number' ? meeting.unassignedMinutes : 0;
  return (
    <div
      ref={rowRef}
      role="button"
      tabIndex={0}
      data-testid="recording-row"
      data-meeting-id={id}
      data-menu-open={menuAt || tagsOpen ? 'true' : undefined}
      className={cn(
        'group relative grid cursor-default grid-cols-[auto_minmax(0,1fr)_auto_auto] items-center gap-3 rounded-md px-3 py-2.5 outline-none hover:bg-hover focus-visible:bg-hover',
        first && 'border-t border-line',
        last && 'mb-3',
        (menuAt || tagsOpen) && 'z-10',
      )}
      onClick={onClick}
      onKeyDown={onKeyDown}
      onContextMenu={onContextMenu}
      onPointerEnter={prefetch}
      onFocus={(e) => e.target === e.currentTarget && prefetch()}
    >
      <span aria-hidden data-testid="status-dot" data-dot={dot} className={cn('size-2 rounded-full', DOT_CLASS[dot])} />
      <span className="min-w-0">
        <span className="flex min-w-0 items-center gap-2">
          <span className="truncate text-sm font-medium text-ink">{meeting.title || 'New recording'}</span>
          {active && (meeting.source === 'imported' ? <ImportBadge /> : <LiveBadge startedAt={meeting.startedAt} />)}
          {meeting.state === 'scheduled' && meeting.skipAutoRecord === true && <Badge kind="warn">Won't auto-record</Badge>}
          {meeting.tags.map((t) => (
            <TagChip key={t.id} tag={t} size="sm" />
          ))}
        </span>
        <span className="block truncate text-xs text-ink-3" data-testid="row-when">
          {whenLine(meeting, { active, now })}
        </span>
      </span>
      <RowSpeakers speakers={meeting.speakers} maybes={maybes} unassignedMinutes={unassigned} />
      <span
        className="flex items-center gap-0.5 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 group-data-[menu-open]:opacity-100"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.stopPropagation()}
        onContextMenu={(e) => e.stopPropagation()}
      >
        {ended && <ExportMenu meetingId={id} />}
        {ended && <SendToMenu meetingId={id} />}
        {extraActions}
        <IconButton icon={<MoreHorizontal size={14} />} label="More" onClick={openMoreMenu} />
        {/* Inside the actions, so that clicks in these portals never open the meeting. */}
        {menuAt && <ContextMenu at={menuAt} items={items} onClose={closeMenu} />}
        <MeetingTagPopover meetingId={id} anchor={rowRef} open={tagsOpen} onClose={closeTags} />
      </span>
    </div>
  );
}

/** Memoised: a list redraws only the rows whose meeting (or clock) changed. */
export const RecordingRow = memo(RecordingRowView);
