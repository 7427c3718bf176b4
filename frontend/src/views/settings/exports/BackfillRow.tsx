// "Backfill existing recordings": exports every ended meeting through a
// folder action, with the progress the back end reports for it.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../../bridge/pending';
import { Button } from '../../../components/shared';
import { SettingsRow } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { BACKFILL_FAILED, backfillDone, backfillHint, backfillProgress } from './folderTexts';

interface Progress {
  completed: number;
  total: number;
}

const endedCount = (rows: unknown) => (Array.isArray(rows) ? rows.filter((m) => m?.state === 'ended').length : 0);

export function BackfillRow({ actionId, directory }: { actionId: string; directory: string }) {
  const { bridge } = usePage();
  const [count, setCount] = useState(0);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const running = useRef(false);

  // The count of what can be exported, asked again whenever the folder changes.
  useEffect(() => {
    let current = true;
    bridge!.database.fetchMeetings().then(
      (rows) => current && setCount(endedCount(rows)),
      (error) => console.error('[batch-export] Could not count the recordings:', error),
    );
    return () => {
      current = false;
    };
  }, [bridge, directory]);

  useEffect(
    () =>
      bridge!.fileExport.onBatchProgress((p) => {
        const e = p as { actionId?: unknown; completed?: unknown; total?: unknown };
        if (running.current && e.actionId === actionId && typeof e.completed === 'number' && typeof e.total === 'number')
          setProgress({ completed: e.completed, total: e.total });
      }),
    [bridge, actionId],
  );

  if (count === 0) return null;

  const exportAll = () => {
    if (running.current) return;
    running.current = true;
    setMessage(null);
    setProgress({ completed: 0, total: count });
    bridge!.fileExport
      .runBatch(actionId)
      .then(
        (answer) => {
          const exported = (answer as { exported?: unknown } | null)?.exported;
          setMessage(backfillDone(typeof exported === 'number' ? exported : 0));
        },
        (error) => {
          console.error('[batch-export] Failed:', error);
          setMessage(errorText(error) || BACKFILL_FAILED);
        },
      )
      .finally(() => {
        running.current = false;
        setProgress(null);
      });
  };

  return (
    <SettingsRow
      label="Backfill existing recordings"
      hint={backfillHint(count)}
      control={
        <>
          {(progress || message) && (
            <span className="text-xs text-ink-2" data-testid="backfill-status">
              {progress ? backfillProgress(progress.completed, progress.total) : message}
            </span>
          )}
          <Button size="sm" disabled={progress !== null} onClick={exportAll}>
            Export all
          </Button>
        </>
      }
    />
  );
}
