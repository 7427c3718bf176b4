// Labels under a chart, each centred on its column (a strong one in bold).
import { cn } from '../../components/shared/cn';

export interface AxisLabel {
  text: string;
  /** The column centre across the chart, 0..1. */
  at: number;
  strong?: boolean;
}

export function AxisLabels({ labels }: { labels: AxisLabel[] }) {
  return (
    <div className="relative h-4 text-2xs text-ink-3" aria-hidden>
      {labels.map((l, i) => (
        <span
          key={i}
          className={cn('absolute whitespace-nowrap', l.strong && 'font-semibold text-ink')}
          style={{ left: `${l.at * 100}%`, transform: `translateX(${l.at < 0.1 ? '0' : l.at > 0.9 ? '-100%' : '-50%'})` }}
        >
          {l.text}
        </span>
      ))}
    </div>
  );
}
