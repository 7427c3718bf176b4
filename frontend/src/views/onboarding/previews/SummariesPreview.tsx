// Where a summary is written and where the text goes: the path from the call
// audio to the summary, boxed by this computer (and by the service a cloud
// pick sends the text to), and the pick's cost, speed and quality.
import { ArrowRight } from 'lucide-react';
import { cn } from '../../../components/shared/cn';
import type { SummaryRow } from '../summaryRows';

function Node({ title, sub, dim = false }: { title: string; sub: string; dim?: boolean }) {
  return (
    <div className={cn('flex min-w-0 flex-1 flex-col rounded-lg border border-line bg-elevated px-2.5 py-2', dim && 'opacity-40')}>
      <span className="text-xs font-medium text-ink">{title}</span>
      <span className="truncate text-[11px] text-ink-3">{sub}</span>
    </div>
  );
}

const Arrow = ({ hidden = false }: { hidden?: boolean }) => (
  <ArrowRight aria-hidden size={14} className={cn('shrink-0 text-ink-3', hidden && 'invisible')} />
);

export function SummariesPreview({ row }: { row: SummaryRow }) {
  const none = row.where === 'none';
  const cloud = row.where === 'cloud';
  const summary = <Node title="Summary" sub={none ? 'Not set up' : row.writtenBy} dim={none} />;
  const facts: [string, string][] = [
    ['Cost', row.cost],
    ['Speed', row.speed],
    ['Quality', row.quality],
    ['Internet', cloud ? 'Needed to summarise' : 'Not needed'],
  ];
  return (
    <div>
      <div className="flex items-stretch gap-2" data-testid="summary-diagram">
        <div className={cn('flex items-center gap-2 rounded-xl border border-dashed border-line-strong p-2', cloud ? 'flex-[2]' : 'flex-1')}>
          <div className="flex w-full flex-col gap-1">
            <span className="text-[11px] text-ink-3">This computer</span>
            <div className="flex items-center gap-2">
              <Node title="Call audio" sub="Recorded live" />
              <Arrow />
              <Node title="Transcript" sub="Written live by vorma" />
              {!cloud && (
                <>
                  <Arrow hidden={none} />
                  {summary}
                </>
              )}
            </div>
          </div>
        </div>
        {cloud && (
          <div className="flex flex-1 items-center gap-2">
            <Arrow />
            <div className="flex w-full flex-col gap-1 rounded-xl border border-accent bg-accent-soft p-2">
              <span className="text-[11px] text-accent-ink">{row.sentTo}</span>
              {summary}
            </div>
          </div>
        )}
      </div>
      <table className="mt-4 w-full text-sm">
        <tbody>
          {facts.map(([label, value]) => (
            <tr key={label} className="border-b border-line last:border-0">
              <th scope="row" className="py-1.5 text-left font-normal text-ink-3">{label}</th>
              <td className="py-1.5 text-right text-ink">{value || 'N/A'}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
