// A row's people: the speakers' avatar stack, up to two maybe-speakers and
// the marker for speech matched to nobody.
import { Avatar, AvatarStack } from '../../components/shared/Avatar';
import { Tooltip } from '../../components/shared/Tooltip';
import type { RowSpeaker } from '../../query/lists';
import { useNavigationStore } from '../../stores/navigationStore';
import { maybeTooltip, unassignedLabel } from './rowRules';

export const MAX_MAYBES = 2;
const OVERLAP = '-0.25rem';

export function RowSpeakers({
  speakers,
  maybes,
  unassignedMinutes,
}: {
  speakers: readonly RowSpeaker[];
  maybes: readonly RowSpeaker[];
  unassignedMinutes: number;
}) {
  const shownMaybes = maybes.slice(0, MAX_MAYBES);
  let groups = 0;
  const gap = () => (groups++ > 0 ? { marginLeft: OVERLAP } : undefined);
  return (
    <span className="flex items-center justify-end">
      {speakers.length > 0 && (
        // An avatar opens its speaker, not the meeting.
        <span style={gap()} onClick={(e) => e.stopPropagation()}>
          <AvatarStack speakers={speakers} onOpen={(s) => useNavigationStore.getState().selectSpeaker(s.id)} />
        </span>
      )}
      {shownMaybes.length > 0 && (
        <span className="inline-flex items-center" style={gap()} data-testid="row-maybes">
          {shownMaybes.map((m, i) => (
            <Tooltip key={m.id} content={maybeTooltip(m.label)}>
              <span
                className="relative rounded-full"
                style={{ opacity: 0.55, marginLeft: i === 0 ? 0 : '-0.5rem', boxShadow: '0 0 0 2px var(--warn)' }}
              >
                <Avatar speaker={m} />
              </span>
            </Tooltip>
          ))}
        </span>
      )}
      {unassignedMinutes > 0 && (
        <Tooltip content={unassignedLabel(unassignedMinutes)}>
          <span
            role="img"
            aria-label={unassignedLabel(unassignedMinutes)}
            className="relative inline-flex size-6 items-center justify-center rounded-full border border-dashed border-line-strong bg-bg text-2xs font-semibold text-ink-3"
            style={gap()}
          >
            ?
          </span>
        </Tooltip>
      )}
    </span>
  );
}
