// The notice over a cut-short import's own view: the import was interrupted,
// what it had transcribed is what shows, and the imports list's Retry runs it
// again from the start of its file.
//   <InterruptedImportBanner meeting={meeting} />
import { Button } from '../../../components/shared/Buttons';
import { str } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';
import { importEntryPoints } from '../../imports/importEntryPoints';
import { isInterruptedImport } from '../../imports/importList';
import type { MeetingRow } from '../types';

export function InterruptedImportBanner({ meeting }: { meeting: MeetingRow | null }) {
  const { bridge } = usePage();
  if (!meeting || !isInterruptedImport(meeting)) return null;
  const file = str(meeting.sourceFilename);
  return (
    <div role="status" data-testid="import-interrupted" className="flex flex-wrap items-center gap-3 rounded-md border border-line bg-sunken px-3 py-2 text-sm">
      <span className="font-medium text-ink">Import interrupted</span>
      <span className="min-w-0 flex-1 text-ink-2 [overflow-wrap:anywhere]">
        {`vorma stopped before the end of ${file ?? 'the file'}: this is what it had transcribed.`}
      </span>
      <Button size="sm" data-testid="import-retry" onClick={(e) => (e.detail > 1 ? undefined : importEntryPoints(bridge?.engine).retry(meeting.id))}>
        Retry
      </Button>
    </div>
  );
}
