// The Overview tab's four stat cards.
import { countOf, insightCount, insightLength, insightShare } from '../../../format/insights';
import { periodLabels } from '../series';
import type { InsightsSnapshot } from '../snapshot';
import { SmallBars, SmallDots } from '../SmallCharts';
import { StatCard } from '../StatCard';

export function OverviewCards({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const labels = periodLabels(s);
  const share = s.totals.yourShare;
  return (
    <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
      <StatCard
        label="Time in meetings"
        value={insightLength(s.totals.meetingSeconds)}
        range={s.range}
        change={s.deltas?.meetingSeconds}
        previous={s.previous ? insightLength(s.previous.meetingSeconds) : null}
        chart={
          <SmallBars
            values={s.series.map((e) => e.meetingSeconds)}
            tips={s.series.map((e, i) => `${labels[i]} · ${insightLength(e.meetingSeconds)}`)}
          />
        }
      />
      <StatCard
        label="Meetings"
        value={insightCount(s.totals.meetingCount)}
        range={s.range}
        change={s.deltas?.meetingCount}
        previous={s.previous ? insightCount(s.previous.meetingCount) : null}
        chart={
          <SmallBars
            values={s.series.map((e) => e.meetingCount)}
            tips={s.series.map((e, i) => `${labels[i]} · ${insightCount(e.meetingCount)}`)}
          />
        }
      />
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
      <StatCard
        label="Words dictated"
        value={insightCount(s.totals.dictationWords)}
        range={s.range}
        change={s.deltas?.dictationWords}
        previous={s.previous ? insightCount(s.previous.dictationWords) : null}
        chart={
          <SmallBars
            tone="ink"
            values={s.series.map((e) => e.dictationWords)}
            tips={s.series.map((e, i) => `${labels[i]} · ${countOf(e.dictationWords, 'word')}`)}
          />
        }
      />
    </div>
  );
}
