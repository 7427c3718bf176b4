// The Overview tab's four stat cards.
import { insightShare } from '../../../format/insights';
import { periodLabels } from '../series';
import type { InsightsSnapshot } from '../snapshot';
import { SmallDots } from '../SmallCharts';
import { SeriesCard } from '../SeriesCards';
import { StatCard } from '../StatCard';

export function OverviewCards({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const labels = periodLabels(s);
  const share = s.totals.yourShare;
  return (
    <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
      <SeriesCard snapshot={s} figure="meetingSeconds" />
      <SeriesCard snapshot={s} figure="meetingCount" />
      <StatCard
        label="Your share of talk"
        value={share === null ? 'None' : String(Math.round(share * 100))}
        unit={share === null ? undefined : '%'}
        range={s.range}
        change={s.deltas?.yourSharePoints}
        points
        previous={s.previous?.yourShare != null ? insightShare(s.previous.yourShare) : null}
        chart={
          <SmallDots
            values={s.series.map((e) => e.yourShare)}
            tips={s.series.map((e, i) => `${labels[i]} · ${e.yourShare === null ? 'no meetings' : insightShare(e.yourShare)}`)}
          />
        }
      />
      <SeriesCard snapshot={s} figure="dictationWords" />
    </div>
  );
}
