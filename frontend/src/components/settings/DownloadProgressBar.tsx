// A thin bar for a model download, with an optional "12 / 80 MB (15%)".
//   <DownloadProgressBar downloaded={d} total={t} readout />
const MB = 1_048_576;

/** The filled share in percent, 0 to 100; 0 while the total is unknown. */
export function downloadPercent(downloaded: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, (downloaded / total) * 100));
}

export function downloadReadout(downloaded: number, total: number): string {
  return `${Math.round(downloaded / MB)} / ${Math.round(total / MB)} MB (${Math.round(downloadPercent(downloaded, total))}%)`;
}

export function DownloadProgressBar({ downloaded, total, readout = false }: { downloaded: number; total: number; readout?: boolean }) {
  const percent = downloadPercent(downloaded, total);
  return (
    <div className="flex flex-col gap-1">
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(percent)}
        className="h-1 w-full overflow-hidden rounded-full bg-sunken"
      >
        <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${percent}%` }} />
      </div>
      {readout && <div className="text-xs tabular-nums text-ink-3">{downloadReadout(downloaded, total)}</div>}
    </div>
  );
}
