// The stat cards of a period's series figures that the overview and the
// tabs both show: the total, its change and the previous period's, over
// small bars of the period's entries.
//   <SeriesCard snapshot={s} figure="meetingCount" />
import { countOf, insightCount, insightLength } from '../../format/insights';
import { periodLabels } from './series';
import type { InsightsSnapshot } from './snapshot';
import { SmallBars } from './SmallCharts';
import { StatCard } from './StatCard';

type SeriesFigure = 'meetingCount' | 'meetingSeconds' | 'dictationWords';

const FIGURES: Record<
  SeriesFigure,
  { label: string; value: (n: number) => string; tip: (n: number) => string; tone?: 'ink' }
> = {
  meetingCount: { label: 'Meetings', value: insightCount, tip: insightCount },
  meetingSeconds: { label: 'Time in meetings', value: insightLength, tip: insightLength },
  dictationWords: {
    label: 'Words dictated',
    value: insightCount,
    tip: (n) => countOf(n, 'word'),
    tone: 'ink',
  },
};

export function SeriesCard({ snapshot: s, figure }: { snapshot: InsightsSnapshot; figure: SeriesFigure }) {
  const { label, value, tip, tone } = FIGURES[figure];
  const labels = periodLabels(s);
  return (
    <StatCard
      label={label}
      value={value(s.totals[figure])}
      range={s.range}
      change={s.deltas?.[figure]}
      previous={s.previous ? value(s.previous[figure]) : null}
      chart={
        <SmallBars
          tone={tone}
          values={s.series.map((e) => e[figure])}
          tips={s.series.map((e, i) => `${labels[i]} · ${tip(e[figure])}`)}
        />
      }
    />
  );
}
