// The status chip in the middle of the title bar: model downloads, loading,
// failures and staged updates, with at most one action.
//   <StatusChip actions={{ retry, install, downloadAndInstall }} />

import { useDownloadState } from '../components/health/downloads';
import { useRecordGate } from '../components/health/readiness';
import { useEngineStore } from '../stores/engineStore';
import { useUpdaterStore } from '../stores/updaterStore';
import { pipelineStatus, statusChip, type ChipActionKind, type ChipTone } from './status';

export type ChipActions = Record<ChipActionKind, () => void>;

const DOT: Record<ChipTone, string> = {
  idle: 'bg-accent',
  busy: 'bg-ink-2 animate-pulse',
  warn: 'bg-warn/75',
  error: 'bg-rec',
};

export function StatusChip({ actions }: { actions: ChipActions }) {
  const download = useDownloadState();
  const gate = useRecordGate();
  const engineError = useEngineStore((s) => s.error);
  const engineErrorKind = useEngineStore((s) => s.errorKind);
  const modelStatuses = useEngineStore((s) => s.modelStatuses);
  const modelsReady = useEngineStore((s) => s.modelsReady);
  const version = useUpdaterStore((s) => s.updateVersion);
  const downloaded = useUpdaterStore((s) => s.downloaded);

  const pipeline = pipelineStatus({
    download,
    engineError,
    engineErrorKind,
    modelPhases: modelStatuses.map((m) => m.phase),
    modelsReady,
  });
  const chip = statusChip({
    pipeline,
    update: version ? { version, downloaded } : null,
    engineErrorKind,
    failReason: download.failReason,
    gate,
    modelsReady,
  });
  if (!chip) return null;
  return (
    <div className="flex items-center gap-1.5 text-xs" data-testid="status-chip" data-tone={chip.tone}>
      <span className={`size-1.5 rounded-full ${DOT[chip.tone]}`} />
      <span className={chip.tone === 'error' ? 'text-rec-ink' : 'text-ink-2'} title={chip.tooltip ?? chip.label}>
        {chip.label}
      </span>
      {chip.action && (
        <>
          <span className="text-ink-3">·</span>
          <button type="button" className="text-accent-ink hover:underline" onClick={actions[chip.action.kind]}>
            {chip.action.label}
          </button>
        </>
      )}
    </div>
  );
}
