// The People tab: how many people the user met, with whom the most time, how
// much speech went unmatched, and a table of everyone met in the period.
import { useState } from 'react';
import { Avatar } from '../../../components/shared/Avatar';
import { cn } from '../../../components/shared/cn';
import { countOf, insightCount, insightLength, insightShare } from '../../../format/insights';
import { speakerColorVar } from '../../../format/speaker';
import { useNavigationStore } from '../../../stores/navigationStore';
import { secondsDate, weekdayDayMonth } from '../dates';
import { speakerName } from '../figures';
import { PickedMeetings } from '../PickedMeetings';
import type { InsightsSnapshot } from '../snapshot';
import { StatCard } from '../StatCard';

const UNMATCHED_PICK = { selection: { kind: 'mostUnmatched' as const }, title: 'Most speech not matched' };

export function PeopleTab({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const [firstTimeOnly, setFirstTimeOnly] = useState(false);
  const [unmatchedOpen, setUnmatchedOpen] = useState(false);
  const openSpeaker = useNavigationStore((st) => st.selectSpeaker);
  const t = s.totals;
  const top = s.people[0] ?? null;
  const rows = firstTimeOnly ? s.people.filter((p) => p.firstTime) : s.people;
  const unmatchedShare = t.matchedShare === null ? null : 1 - t.matchedShare;
  const toggleClass = (on: boolean) => cn('underline decoration-dotted underline-offset-2 hover:text-ink', on && 'font-medium text-ink');
  return (
    <div className="flex flex-col gap-4" data-testid="insights-people">
      <div className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <StatCard
          label="People you met"
          value={insightCount(t.peopleMet)}
          range={s.range}
          note={
            s.firstTimePeople > 0 ? (
              <button type="button" aria-pressed={firstTimeOnly} className={toggleClass(firstTimeOnly)} onClick={() => setFirstTimeOnly((on) => !on)}>
                {insightCount(s.firstTimePeople)} for the first time
              </button>
            ) : (
              'None for the first time'
            )
          }
        />
        <StatCard
          label="Most time with"
          value={top ? speakerName(top.label) : 'None'}
          range={s.range}
          note={top ? `${insightLength(top.secondsTogether)} across ${countOf(top.meetings, 'meeting')}` : null}
        />
        <StatCard
          label="Not matched to anyone"
          value={unmatchedShare === null ? 'None' : insightShare(unmatchedShare)}
          range={s.range}
          note={
            t.unassignedSeconds > 0 ? (
              <button type="button" aria-pressed={unmatchedOpen} className={toggleClass(unmatchedOpen)} onClick={() => setUnmatchedOpen((on) => !on)}>
                of speech, {insightLength(t.unassignedSeconds)} · see where
              </button>
            ) : (
              'of speech'
            )
          }
        />
      </div>
      {unmatchedOpen && (
        <div className="rounded-lg border border-line bg-elevated p-4">
          <PickedMeetings range={s.range} pick={UNMATCHED_PICK} onClear={() => setUnmatchedOpen(false)} />
        </div>
      )}
      {rows.length === 0 ? (
        <p className="py-8 text-center text-sm text-ink-3">Nobody you know spoke in your meetings in this range.</p>
      ) : (
        <table className="w-full text-left text-sm" data-testid="people-table">
          <thead className="text-xs text-ink-3">
            <tr>
              <th className="py-2 font-normal">Person</th>
              <th className="py-2 font-normal">Meetings</th>
              <th className="py-2 font-normal">Time together</th>
              <th className="py-2 font-normal">Share of talk together</th>
              <th className="py-2 font-normal">Last together</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-line">
            {rows.map((p) => (
              <tr key={p.speakerId} className="cursor-pointer hover:bg-hover" onClick={() => openSpeaker(p.speakerId)}>
                <td className="py-2">
                  <span className="flex items-center gap-2">
                    <Avatar speaker={{ id: p.speakerId, label: p.label, color: p.color }} size={22} />
                    <span className="text-ink">{speakerName(p.label)}</span>
                  </span>
                </td>
                <td className="py-2 text-ink-2">{insightCount(p.meetings)}</td>
                <td className="py-2 text-ink-2">{insightLength(p.secondsTogether)}</td>
                <td className="py-2">
                  <span className="flex items-center gap-2">
                    <span className="flex h-2 w-32 overflow-hidden rounded-full bg-sunken" aria-hidden>
                      <span className="bg-accent" style={{ width: `${p.yourShare * 100}%` }} />
                      <span style={{ width: `${p.theirShare * 100}%`, background: speakerColorVar(p.color, p.speakerId) }} />
                    </span>
                    <span className="text-xs text-ink-3">
                      {insightShare(p.yourShare)} · {insightShare(p.theirShare)}
                    </span>
                  </span>
                </td>
                <td className="py-2 text-ink-2">{weekdayDayMonth(secondsDate(p.lastTogether))}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
