// The meetings of the same recurring series: later ones above (the newest at
// the top), a dashed divider standing for this meeting, earlier ones below.
import type { KeyboardEvent } from 'react';
import { Avatar } from '../../../components/shared/Avatar';
import { cn } from '../../../components/shared/cn';
import { Tooltip } from '../../../components/shared/Tooltip';
import { shortDate, shortDuration } from '../../../format';
import { useNavigationStore } from '../../../stores/navigationStore';
import type { Id } from '../types';
import type { RelatedMeeting, RelatedMeetings } from './useRelatedMeetings';

export const openActionsText = (n: number) => `${n} open action${n === 1 ? '' : 's'}`;

export function RelatedMeetingsSection({
  related,
  onSelectSpeaker,
}: {
  related: RelatedMeetings;
  onSelectSpeaker(speakerId: Id): void;
}) {
  const later = [...related.later].reverse();
  return (
    <section aria-label="Related meetings" className="flex flex-col gap-1">
      <h3 className="text-2xs font-semibold uppercase tracking-wide text-ink-3">Related meetings</h3>
      {later.map((m) => (
        <RelatedRow key={m.id} entry={m} onSelectSpeaker={onSelectSpeaker} />
      ))}
      {later.length > 0 && <hr data-testid="related-divider" className="my-1 border-dashed border-line-strong" />}
      {related.earlier.map((m) => (
        <RelatedRow key={m.id} entry={m} onSelectSpeaker={onSelectSpeaker} />
      ))}
    </section>
  );
}

function RelatedRow({ entry: m, onSelectSpeaker }: { entry: RelatedMeeting; onSelectSpeaker(id: Id): void }) {
  const open = () => useNavigationStore.getState().selectMeeting(m.id);
  const onKey = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    open();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="related-row"
      className="flex items-center gap-2 rounded-md px-1.5 py-1 text-sm hover:bg-hover"
      onClick={open}
      onKeyDown={onKey}
    >
      <span
        aria-hidden
        className={cn('size-1.5 shrink-0 rounded-full', m.live ? 'recording-dot bg-rec' : m.upcoming ? 'bg-accent' : 'bg-ink-4')}
      />
      <span className="shrink-0 text-xs text-ink-3">{shortDate(m.startedAt, { omitYear: true })}</span>
      <span className="min-w-0 flex-1 truncate text-ink">{m.title}</span>
      {m.openActionCount > 0 && (
        <Tooltip content={openActionsText(m.openActionCount)}>
          <span className="rounded-sm bg-sunken px-1 text-2xs text-ink-2">{m.openActionCount}</span>
        </Tooltip>
      )}
      <span className="inline-flex">
        {m.participants.slice(0, 3).map((p) => (
          <button
            key={p.id}
            type="button"
            aria-label={`Open ${p.label?.trim() || 'Unnamed voice'}`}
            className="-ml-1 rounded-full first:ml-0"
            onClick={(e) => {
              e.stopPropagation();
              onSelectSpeaker(p.id);
            }}
          >
            <Avatar speaker={p} size={16} ring />
          </button>
        ))}
      </span>
      <span className="shrink-0 text-xs tabular-nums text-ink-3">
        {m.live ? 'live' : m.upcoming ? 'upcoming' : shortDuration(m.durationSecs)}
      </span>
    </div>
  );
}
