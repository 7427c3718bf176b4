// The imports page: imported files by date, the running import with its
// progress and time left, the queue, and moving an import to the meetings.

import { useMemo, useState } from 'react';
import { skipToken, useQuery } from '@tanstack/react-query';
import { queryKeys } from '../../query/keys';
import { FolderInput, Upload } from 'lucide-react';
import { Button, IconButton } from '../../components/shared/Buttons';
import { ErrorState } from '../../components/shared/ErrorState';
import { useNow } from '../../components/shared/hooks';
import { useRecordGate, gateText } from '../../components/health/readiness';
import { num } from '../../stores/backend';
import { useEngineStore } from '../../stores/engineStore';
import type { MeetingRow } from '../../query/lists';
import { usePage } from '../../windows/PageContext';
import { ActivityRows, BatchHeading } from './ActivityRows';
import { importEntryPoints, type ImportEntryPoints } from './importEntryPoints';
import { GROUP_CLOCK_MS, hasActivity, importGroups, importsPage, listedImports } from './importList';
import { ImportRow } from './ImportRow';
import { PromoteImportModal, type PromoteTarget } from './PromoteImportModal';
import { useScrollMemory } from './useScrollMemory';

/** Importing needs what recording needs, and no import already running. */
function useImportGate(): { allowed: boolean; reason: string | null } {
  const gate = useRecordGate();
  const running = useEngineStore((s) => s.importProgress !== null);
  return { allowed: gate.canRecord && !running, reason: gateText(gate) };
}

function ImportButtons({ entry, icons }: { entry: ImportEntryPoints; icons: boolean }) {
  const gate = useImportGate();
  if (icons)
    return (
      <>
        <IconButton icon={<Upload size={15} />} label="Import files" disabled={!gate.allowed} onClick={entry.importFiles} />
        <IconButton icon={<FolderInput size={15} />} label="Import folder" disabled={!gate.allowed} onClick={entry.importFolder} />
      </>
    );
  return (
    <div className="flex gap-2" title={gate.reason ?? undefined}>
      <Button kind="primary" disabled={!gate.allowed} onClick={entry.importFiles}>
        Import files
      </Button>
      <Button disabled={!gate.allowed} onClick={entry.importFolder}>
        Import folder
      </Button>
    </div>
  );
}

function EmptyImports({ entry }: { entry: ImportEntryPoints }) {
  return (
    <div data-testid="imports-empty" className="flex h-full flex-col items-center justify-center gap-3 px-6 text-center">
      <h1 className="font-serif text-display-sm text-ink">Import a recording</h1>
      <p className="max-w-sm text-sm text-ink-2">Bring in audio or video files and vorma transcribes them like any meeting.</p>
      <ImportButtons entry={entry} icons={false} />
    </div>
  );
}

export function ImportsView() {
  const { bridge, queries } = usePage();
  const entry = useMemo(() => importEntryPoints(bridge?.engine), [bridge]);
  const imports = useQuery({
    ...queries?.imports,
    queryKey: queryKeys.imports,
    queryFn: queries?.imports.queryFn ?? skipToken,
  });
  const progress = useEngineStore((s) => s.importProgress);
  const batch = useEngineStore((s) => s.importBatch);
  const now = useNow(GROUP_CLOCK_MS) / 1000;
  const [promoting, setPromoting] = useState<PromoteTarget | null>(null);

  const active = hasActivity(progress, batch);
  const listed = useMemo(() => listedImports(imports.data ?? [], progress?.meetingId ?? null), [imports.data, progress]);
  const groups = useMemo(() => importGroups(listed, active, now), [listed, active, now]);
  const scroller = useScrollMemory<HTMLDivElement>(listed.length > 0);

  const remove = (row: MeetingRow) => {
    bridge?.database.deleteMeeting(row.id).catch((error: unknown) => console.error('[ImportsView] delete failed:', error));
  };

  if (imports.isError) return <ErrorState error={imports.error} title="Couldn't load imports" />;
  const page = importsPage(imports.isPending, listed.length, active);
  if (page === 'blank') return <div data-testid="view-imports" />;

  return (
    <div data-testid="view-imports" ref={scroller} className="custom-scrollbar h-full overflow-y-auto">
      {page === 'empty' ? (
        <EmptyImports entry={entry} />
      ) : (
        <div className="mx-auto w-full max-w-[77.5rem] px-gutter pb-24">
          <header className="flex items-center justify-between gap-4 py-gutter-y">
            <h1 className="font-serif text-display-sm font-medium text-ink">Imports</h1>
            <div className="flex items-center gap-1">
              <ImportButtons entry={entry} icons />
            </div>
          </header>
          {groups.map((group, g) => (
            <section key={group.label} data-testid="import-group">
              <div className="sticky top-0 z-10 flex items-center justify-between bg-bg py-2">
                <h2 className="text-xs font-medium text-ink-3">{group.label}</h2>
                {g === 0 && active && <BatchHeading entry={entry} />}
              </div>
              {g === 0 && active && <ActivityRows entry={entry} />}
              {group.items.map((row, i) => (
                <ImportRow
                  key={row.id}
                  row={row}
                  finishing={g === 0 && i === 0 && batch?.waiting === 'finishing'}
                  onPromote={(r) => setPromoting({ id: r.id, startedAt: num(r.startedAt) })}
                  onDelete={remove}
                  onRetry={(r) => entry.retry(r.id)}
                />
              ))}
            </section>
          ))}
        </div>
      )}
      <PromoteImportModal open={promoting !== null} target={promoting} onClose={() => setPromoting(null)} />
    </div>
  );
}
