// "When you dictate": a column per period with the hours 7 to 21 from top to
// bottom; each dictation a dot sized by its words, and, for day periods, the
// meetings as faint blocks behind them.
import { dateKey } from '../../../format/dates';
import { countOf } from '../../../format/insights';
import { AxisLabels } from '../AxisLabels';
import { ChartTip, useChartTip } from '../ChartTip';
import { hour12, secondsDate } from '../dates';
import { axisLabels, periodLabels } from '../series';
import type { InsightsSnapshot } from '../snapshot';
import { momentSize, momentY } from './dictationTexts';

const minuteOf = (seconds: number) => {
  const d = secondsDate(seconds);
  return d.getHours() * 60 + d.getMinutes();
};

export function MomentsChart({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const tip = useChartTip();
  const labels = periodLabels(s);
  const index = new Map(s.series.map((e, i) => [e.key, i]));
  const n = Math.max(1, s.series.length);
  const maxWords = Math.max(0, ...s.dictation.moments.map((m) => m.words));
  const hourLabels = [8, 10, 12, 14, 16, 18, 20];
  return (
    <div className="flex flex-col gap-1">
      <div className="flex gap-2">
        <div className="relative w-10 shrink-0 text-2xs text-ink-3" aria-hidden style={{ height: 224 }}>
          {hourLabels.map((h) => (
            <span key={h} className="absolute right-0 -translate-y-1/2" style={{ top: `${momentY(h * 60) * 100}%` }}>
              {hour12(h)}
            </span>
          ))}
        </div>
        <div className="relative flex-1" style={{ height: 224 }} onMouseLeave={tip.hide} data-testid="moments-chart">
          {s.unit === 'day' &&
            s.points.map((p, i) => {
              const column = index.get(dateKey(p.startedAt));
              if (column === undefined) return null;
              const top = momentY(minuteOf(p.startedAt));
              const bottom = momentY(minuteOf(p.endedAt));
              return (
                <span
                  key={`m-${i}`}
                  aria-hidden
                  className="absolute rounded-sm bg-line"
                  style={{
                    left: `${((column + 0.2) / n) * 100}%`,
                    width: `${(0.6 / n) * 100}%`,
                    top: `${top * 100}%`,
                    height: `${Math.max(1, (bottom - top) * 100)}%`,
                  }}
                />
              );
            })}
          {s.dictation.moments.map((m, i) => {
            const column = index.get(m.key);
            if (column === undefined) return null;
            const x = (column + 0.5) / n;
            const y = momentY(m.minute);
            const size = momentSize(m.words, maxWords);
            const text = `${labels[column]}, ${hour12(Math.floor(m.minute / 60))} · ${countOf(m.words, 'word')}`;
            return (
              <span
                key={i}
                role="img"
                aria-label={text}
                className="absolute -translate-x-1/2 -translate-y-1/2 rounded-full bg-ink-2 opacity-80"
                style={{ left: `${x * 100}%`, top: `${y * 100}%`, width: size, height: size }}
                onMouseEnter={() => tip.show(text, x, y)}
              />
            );
          })}
          <ChartTip tip={tip.tip} />
        </div>
      </div>
      <div className="ml-12">
        <AxisLabels labels={axisLabels(s, 6)} />
      </div>
    </div>
  );
}
