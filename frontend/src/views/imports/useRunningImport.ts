// The running import as its row shows it: the title (the chrome's, replaced
// live by title updates), and the status line, recomputed on every new line
// and every 5 seconds.
//   const running = useRunningImport(); running?.status.line

import { useEffect, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useNow } from '../../components/shared/hooks';
import { isRecord, str } from '../../stores/backend';
import { importProcessedMs, useEngineStore, type ImportProgress } from '../../stores/engineStore';
import { usePage } from '../../windows/PageContext';
import { queryKeys } from '../../query/keys';
import type { MeetingChrome } from '../meeting/types';
import { runningTitle } from './importList';
import { importStatus, STATUS_REFRESH_MS, type ImportStatus } from './importStatus';

export interface RunningImport {
  progress: ImportProgress;
  title: string;
  status: ImportStatus;
  processedMs: number;
}

function useRunningTitle(progress: ImportProgress | null): string {
  const { bridge, core } = usePage();
  const meetingId = progress?.meetingId ?? '';
  const chrome = useQuery({
    queryKey: queryKeys.meetingChrome(meetingId),
    queryFn: () => bridge!.database.getMeetingChrome(meetingId) as Promise<MeetingChrome>,
    enabled: bridge !== null && meetingId !== '',
  });
  const chromeTitle = chrome.data?.meeting?.title ?? null;

  // A live title holds until the chrome brings a newer one.
  const [live, setLive] = useState<{ meetingId: string; title: string } | null>(null);
  useEffect(() => setLive(null), [chrome.dataUpdatedAt, meetingId]);
  useEffect(() => {
    if (!core || meetingId === '') return;
    return core.listen('meeting:title_updated', (payload: unknown) => {
      if (!isRecord(payload) || payload.meetingId !== meetingId) return;
      const title = str(payload.title);
      if (title !== null) setLive({ meetingId, title });
    });
  }, [core, meetingId]);

  if (!progress) return '';
  return runningTitle({
    live: live?.meetingId === meetingId ? live.title : null,
    chrome: typeof chromeTitle === 'string' ? chromeTitle : null,
    progress,
  });
}

export function useRunningImport(): RunningImport | null {
  const progress = useEngineStore((s) => s.importProgress);
  const segments = useEngineStore((s) => s.segments);
  useNow(STATUS_REFRESH_MS);
  const title = useRunningTitle(progress);
  if (!progress) return null;
  const processedMs = importProcessedMs(progress, segments);
  const status = importStatus({ totalMs: progress.totalMs, processedMs, elapsedMs: Date.now() - progress.startedAtMs });
  return { progress, title, status, processedMs };
}
