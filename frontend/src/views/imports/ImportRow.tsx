// One imported file in the list: its title and detail, the people heard, and
// on hover the export, send-to and "More" menus. An interrupted import opens
// on what it had transcribed when it was cut short, shows why and offers to
// run it again.
//   <ImportRow row={row} finishing={false} onPromote={…} onDelete={…} onRetry={…} />

import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { MoreHorizontal } from 'lucide-react';
import { AvatarStack } from '../../components/shared/Avatar';
import { Button, IconButton } from '../../components/shared/Buttons';
import { ContextMenu, type MenuItem } from '../../components/shared/ContextMenu';
import { ExportMenu } from '../../components/export/ExportMenu';
import { SendToMenu } from '../../components/export/SendToMenu';
import type { MeetingRow } from '../../query/lists';
import { useNavigationStore } from '../../stores/navigationStore';
import { usePage } from '../../windows/PageContext';
import { prefetchMeeting } from '../meeting/detail/prefetch';
import { importDetail, isEnded, isInterrupted, UNTITLED } from './importList';

export interface ImportRowProps {
  row: MeetingRow;
  /** The newest row while the batch finishes it. */
  finishing: boolean;
  onPromote(row: MeetingRow): void;
  onDelete(row: MeetingRow): void;
  /** Runs an interrupted import again from the start of its file. */
  onRetry(row: MeetingRow): void;
}

const stop = (e: { stopPropagation(): void }) => e.stopPropagation();

export function ImportRow({ row, finishing, onPromote, onDelete, onRetry }: ImportRowProps) {
  const { bridge } = usePage();
  const client = useQueryClient();
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const ended = isEnded(row);
  const interrupted = isInterrupted(row);

  const open = () => useNavigationStore.getState().selectMeeting(row.id, row);
  const prefetch = () => {
    if (bridge) prefetchMeeting(client, bridge, row.id);
  };
  const items: MenuItem[] = [
    ...(ended ? [{ label: 'Move to meetings', onSelect: () => onPromote(row) }] : []),
    ...(interrupted ? [{ label: 'Retry import', onSelect: () => onRetry(row) }] : []),
    { label: 'Delete import', confirmLabel: 'Click to confirm', onSelect: () => onDelete(row) },
  ];

  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="import-row"
      className="group grid cursor-pointer grid-cols-[1rem_1fr_auto_auto] items-center gap-3 rounded-md px-3 py-2 hover:bg-hover focus-visible:bg-hover"
      onClick={(e: MouseEvent) => {
        if (!e.ctrlKey && !e.metaKey) open();
      }}
      onKeyDown={(e: KeyboardEvent) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) open();
      }}
      onPointerEnter={prefetch}
      onFocus={prefetch}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenuAt({ x: e.clientX, y: e.clientY });
      }}
    >
      <span aria-hidden className={`size-2 rounded-full ${interrupted ? 'bg-rec' : 'bg-ink-3'}`} />
      <span className="flex min-w-0 flex-col">
        <span className="truncate text-sm text-ink">{row.title || UNTITLED}</span>
        <span className="truncate text-xs text-ink-3">{importDetail(row, finishing)}</span>
      </span>
      <span onClick={stop}>
        {interrupted && (
          <Button size="sm" data-testid="import-retry" onClick={(e) => (e.detail > 1 ? undefined : onRetry(row))}>
            Retry
          </Button>
        )}
        {row.speakers.length > 0 && (
          <AvatarStack speakers={row.speakers} onOpen={(s) => useNavigationStore.getState().selectSpeaker(s.id)} />
        )}
      </span>
      <span className="flex items-center gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100" onClick={stop}>
        {ended && <ExportMenu meetingId={row.id} />}
        {ended && <SendToMenu meetingId={row.id} />}
        <IconButton
          icon={<MoreHorizontal size={14} />}
          label="More"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMenuAt({ x: r.right, y: r.bottom });
          }}
        />
      </span>
      {menuAt && (
        <span onClick={stop} onContextMenu={stop} onKeyDown={stop}>
          <ContextMenu at={menuAt} items={items} onClose={() => setMenuAt(null)} />
        </span>
      )}
    </div>
  );
}
