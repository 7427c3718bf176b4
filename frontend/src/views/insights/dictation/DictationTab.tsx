// The Dictation tab: how much and how often the user dictates, when, how
// long each is, the pace week by week, where the words go and on which days.
import { cn } from '../../../components/shared/cn';
import { countOf, insightCount } from '../../../format/insights';
import { AxisLabels } from '../AxisLabels';
import { thinAxis } from '../chartMath';
import { ColumnChart } from '../ColumnChart';
import { dayMonth, keyDate } from '../dates';
import { appName } from '../figures';
import { Section } from '../Section';
import { axisLabels, periodLabels, perUnit } from '../series';
import type { InsightsSnapshot } from '../snapshot';
import { SmallBars, SmallDots } from '../SmallCharts';
import { SeriesCard } from '../SeriesCards';
import { StatCard } from '../StatCard';
import { appShares, bandTip, daysDictatedAside, LENGTH_BANDS, paceNote } from './dictationTexts';
import { MomentsChart } from './MomentsChart';

const APP_SWATCHES = ['bg-ink', 'bg-ink-2', 'bg-ink-3', 'bg-ink-4', 'bg-line-strong'];

export function DictationTab({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const labels = periodLabels(s);
  const t = s.totals;
  const pace = s.dictation.weeklyPace;
  const apps = s.dictation.apps.slice(0, 5);
  const shares = appShares(apps);
  const appTotal = apps.reduce((sum, a) => sum + a.words, 0);
  const paceLabels = thinAxis(pace.length, 4).map((i) => ({ text: dayMonth(keyDate(pace[i]!.week)), at: (i + 0.5) / pace.length }));
  return (
    <div className="flex flex-col gap-4" data-testid="insights-dictation">
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <SeriesCard snapshot={s} figure="dictationWords" />
        <StatCard
          label="Dictations"
          value={insightCount(t.dictationCount)}
          range={s.range}
          change={s.deltas?.dictationCount}
          previous={s.previous ? insightCount(s.previous.dictationCount) : null}
        />
        <StatCard
          label="Words per dictation"
          value={t.wordsPerDictation === null ? 'None' : insightCount(t.wordsPerDictation)}
          range={s.range}
          note="on average"
        />
        <StatCard
          label="Pace"
          value={t.dictationWordsPerMinute === null ? 'None' : insightCount(t.dictationWordsPerMinute)}
          unit={t.dictationWordsPerMinute === null ? undefined : 'wpm'}
          range={s.range}
          chart={
            pace.length > 1 ? (
              <SmallDots
                values={pace.map((w) => w.wordsPerMinute)}
                tips={pace.map((w) => `Week of ${dayMonth(keyDate(w.week))} · ${insightCount(w.wordsPerMinute)} wpm`)}
              />
            ) : undefined
          }
          note={paceNote(s.range, s.end)}
        />
      </div>

      <Section title="When you dictate" aside={`${countOf(t.dictationCount, 'dictation')} · sized by words`}>
        <MomentsChart snapshot={s} />
      </Section>

      <div className="grid gap-4 lg:grid-cols-2">
        <Section title="How long they are" aside="words per dictation">
          <ColumnChart
            height={88}
            tone="ink"
            testId="length-bands"
            labels={LENGTH_BANDS.map((band, i) => ({ text: band, at: (i + 0.5) / LENGTH_BANDS.length }))}
            columns={LENGTH_BANDS.map((band, i) => ({ value: s.dictation.lengthBands[i] ?? 0, tip: bandTip(band, s.dictation.lengthBands[i] ?? 0) }))}
          />
        </Section>

        <Section title="Pace" aside="words a minute, weekly">
          {pace.some((w) => w.wordsPerMinute > 0) ? (
            <ColumnChart
              height={88}
              tone="ink"
              testId="weekly-pace"
              labels={paceLabels}
              columns={pace.map((w) => ({
                value: w.wordsPerMinute,
                tip: `Week of ${dayMonth(keyDate(w.week))} · ${insightCount(w.wordsPerMinute)} wpm`,
              }))}
            />
          ) : (
            <p className="py-6 text-center text-sm text-ink-3">No dictations in those thirteen weeks.</p>
          )}
        </Section>
      </div>

      <Section title="Where it lands" aside={`share · ${perUnit(s)}`}>
        {apps.length > 0 && (
          <div className="flex h-2 overflow-hidden rounded-full" aria-hidden>
            {apps.map((a, i) => (
              <span key={i} className={APP_SWATCHES[i]} style={{ width: `${appTotal > 0 ? (a.words / appTotal) * 100 : 0}%` }} />
            ))}
          </div>
        )}
        <ul className="flex flex-col gap-2" data-testid="dictation-apps">
          {apps.map((a, i) => (
            <li key={i} className="flex items-center gap-3 text-xs">
              <span aria-hidden className={cn('size-2.5 shrink-0 rounded-sm', APP_SWATCHES[i])} />
              <span className="w-32 shrink-0 truncate text-ink">{appName(a.app)}</span>
              <div className="flex-1">
                <SmallBars small tone="ink" values={a.byPeriod} tips={a.byPeriod.map((w, p) => `${labels[p] ?? ''} · ${insightCount(w)}`)} />
              </div>
              <span className="w-10 shrink-0 text-right text-ink-3">{shares[i]}%</span>
            </li>
          ))}
        </ul>
      </Section>

      <Section title="Days you dictated" aside={daysDictatedAside(s)}>
        <div className="flex gap-px" data-testid="dictation-days">
          {s.series.map((e, i) => (
            <span
              key={e.key}
              role="img"
              aria-label={`${labels[i]} · ${e.dictationWords > 0 ? countOf(e.dictationWords, 'word') : 'none'}`}
              title={`${labels[i]} · ${e.dictationWords > 0 ? countOf(e.dictationWords, 'word') : 'none'}`}
              className={cn(
                'h-4 flex-1 rounded-sm',
                e.future ? 'border border-line' : e.dictationWords > 0 ? 'bg-ink-2' : 'bg-sunken',
              )}
            />
          ))}
        </div>
        <AxisLabels labels={axisLabels(s)} />
      </Section>
    </div>
  );
}
