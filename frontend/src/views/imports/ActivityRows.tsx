// The import activity at the top of the imports list: the batch heading with
// "Cancel", the queued files (last queued on top) and the running import with
// its status line and progress bar.
//   <BatchHeading entry={imports} />  <ActivityRows entry={imports} />

import { useState } from 'react';
import { X } from 'lucide-react';
import { Button, IconButton } from '../../components/shared/Buttons';
import { ContextMenu } from '../../components/shared/ContextMenu';
import { cn } from '../../components/shared/cn';
import { useEngineStore } from '../../stores/engineStore';
import type { ImportEntryPoints } from './importEntryPoints';
import { batchHeading, queuedStatus } from './importStatus';
import { useRunningImport } from './useRunningImport';

export function BatchHeading({ entry }: { entry: ImportEntryPoints }) {
  const batch = useEngineStore((s) => s.importBatch);
  const stopping = useEngineStore((s) => s.pendingTransition === 'stopping');
  return (
    <span className="flex items-center gap-2">
      <span data-testid="import-batch-heading" className="text-xs text-ink-2">
        {batchHeading(batch)}
      </span>
      <Button size="sm" kind="ghost" disabled={stopping} onClick={() => entry.cancel()}>
        Cancel
      </Button>
    </span>
  );
}

interface QueuedFile {
  id: string;
  title?: string;
  fileName?: string;
}

function QueuedRow({ file, status, onRemove }: { file: QueuedFile; status: string; onRemove(): void }) {
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <div
      data-testid="import-queued-row"
      className="group grid grid-cols-[1rem_1fr_auto] items-center gap-3 rounded-md px-3 py-2 hover:bg-hover"
      onContextMenu={(e) => {
        e.preventDefault();
        setMenuAt({ x: e.clientX, y: e.clientY });
      }}
    >
      <span aria-hidden className="size-2 rounded-full bg-ink-4" />
      <span className="flex min-w-0 flex-col">
        <span className="truncate text-sm text-ink">{file.title || file.fileName}</span>
        <span className="text-xs text-ink-3">{status}</span>
      </span>
      <IconButton
        icon={<X size={14} />}
        label="Remove from queue"
        className="opacity-0 group-hover:opacity-100 focus:opacity-100"
        // A double click's second click would remove the next file in line.
        onClick={(e) => {
          if (e.detail <= 1) onRemove();
        }}
      />
      {menuAt && (
        <ContextMenu at={menuAt} items={[{ label: 'Remove from queue', onSelect: onRemove }]} onClose={() => setMenuAt(null)} />
      )}
    </div>
  );
}

function RunningRow() {
  const running = useRunningImport();
  if (!running) return null;
  const { status, title, processedMs } = running;
  return (
    <div data-testid="import-running-row" className="grid grid-cols-[1rem_1fr] items-center gap-3 rounded-md px-3 py-2">
      <span aria-hidden className={cn('size-2 rounded-full bg-accent', processedMs <= 0 && 'motion-safe:animate-pulse')} />
      <span className="flex min-w-0 flex-col gap-1">
        <span className="truncate text-sm text-ink">{title}</span>
        <span data-testid="import-status" className="text-xs text-ink-3">
          {status.line}
        </span>
        <span className="h-[3px] w-full overflow-hidden rounded-full bg-sunken">
          <span
            data-testid="import-progress-bar"
            className="block h-full bg-accent"
            style={{ width: `${status.fraction * 100}%` }}
          />
        </span>
      </span>
    </div>
  );
}

export function ActivityRows({ entry }: { entry: ImportEntryPoints }) {
  const batch = useEngineStore((s) => s.importBatch);
  const queued = batch?.queued ?? [];
  return (
    <div data-testid="import-activity">
      {queued
        .map((file, i) => ({ file, status: queuedStatus(i === 0, batch?.waiting) }))
        .reverse()
        .map(({ file, status }) => (
          <QueuedRow key={file.id} file={file} status={status} onRemove={() => entry.removeQueued(file.id)} />
        ))}
      <RunningRow />
    </div>
  );
}
