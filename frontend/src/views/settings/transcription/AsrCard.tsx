// One recognition option: its label and description, its download progress,
// and at the right its state or the one action that fits it.
import { errorText } from '../../../bridge/pending';
import { Badge, Button } from '../../../components/shared';
import { DownloadProgressBar } from '../../../components/settings';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { cardAction, optionBytes, optionStatus, showsProgress, type AsrOption, type ModelPacks } from './asrOptions';

export interface AsrCardProps {
  option: AsrOption;
  packs: ModelPacks | undefined;
  selected: boolean;
  recommended: boolean;
  onSelect(): void;
}

export function AsrCard({ option, packs, selected, recommended, onSelect }: AsrCardProps) {
  const { bridge } = usePage();
  const status = packs === undefined ? undefined : optionStatus(packs, option);
  const action = cardAction(status, selected);
  const bytes = packs ? optionBytes(packs, option) : { downloaded: 0, total: 0 };

  const download = () => {
    bridge!.engine.downloadAlternateAsr(option.value).catch((error: unknown) => {
      console.error('[AsrCard] download_alternate_asr failed:', error);
      toastFailure("Couldn't start download")(`${option.label}: ${errorText(error)}`);
    });
  };

  return (
    <div
      data-testid={`asr-card-${option.value}`}
      data-status={status ?? 'none'}
      className="flex items-center gap-4 border-t border-line px-4 py-3 first:border-t-0"
    >
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2 text-sm text-ink">
          {option.label}
          {recommended && <Badge kind="accent">Recommended for this PC</Badge>}
        </div>
        <div className="mt-0.5 text-xs text-ink-3">{option.description}</div>
        {showsProgress(status) && (
          <div className="mt-2">
            <DownloadProgressBar downloaded={bytes.downloaded} total={bytes.total} readout={status === 'downloading'} />
          </div>
        )}
      </div>
      <div className="shrink-0">
        {action.kind === 'text' && <span className="text-xs text-ink-3">{action.text}</span>}
        {action.kind === 'select' && (
          <Button size="sm" onClick={onSelect}>
            Select
          </Button>
        )}
        {action.kind === 'download' && (
          <Button size="sm" kind={action.label === 'Download' ? 'primary' : 'default'} onClick={download}>
            {action.label}
          </Button>
        )}
      </div>
    </div>
  );
}
