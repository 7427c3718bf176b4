// The home view's three filter controls: by speaker, by tag and by day, each
// a trigger button with its popover.
//
//   <SpeakerFilterButton speakers={view.availableSpeakers} />
import { CalendarDays, Tag as TagIcon, Users } from 'lucide-react';
import { Checklist } from '../../components/tags/Checklist';
import { TagChip } from '../../components/tags/TagChip';
import { Avatar } from '../../components/shared/Avatar';
import type { RowSpeaker, Tag } from '../../query/lists';
import { DateCalendar } from './DateCalendar';
import { FilterPopoverButton } from './FilterPopoverButton';
import { dateFilterLabel, filterLabel, toggled } from './filterTexts';
import { useLibraryFilters } from './libraryFilters';

function ClearButton({ label, onClick }: { label: string; onClick(): void }) {
  return (
    <button
      type="button"
      className="mt-1 w-full shrink-0 rounded-md px-2 py-1.5 text-left text-xs text-ink-3 hover:bg-[var(--bg-overlay-hover)] hover:text-ink"
      onClick={onClick}
    >
      {label}
    </button>
  );
}

const speakerName = (s: RowSpeaker) => s.label?.trim() || 'Unnamed voice';

/** Shown only when some meeting has speakers. */
export function SpeakerFilterButton({ speakers }: { speakers: readonly RowSpeaker[] }) {
  const selected = useLibraryFilters((s) => s.selectedSpeakerIds);
  const setSelected = useLibraryFilters((s) => s.setSelectedSpeakerIds);
  if (speakers.length === 0) return null;
  return (
    <FilterPopoverButton
      icon={<Users size={15} />}
      label={filterLabel('speaker', selected.size)}
      active={selected.size > 0}
      testId="speaker-filter"
    >
      <Checklist<RowSpeaker>
        items={speakers}
        idOf={(s) => s.id}
        searchTextOf={(s) => s.label ?? ''}
        renderItem={(s) => (
          <>
            <Avatar speaker={s} size={20} />
            <span className="truncate">{speakerName(s)}</span>
          </>
        )}
        selectedIds={selected}
        onToggle={(id) => setSelected((old) => toggled(old, id))}
        placeholder="Search speakers"
        noMatchText="No speakers match."
        emptyText="No speakers match."
        label="Speakers"
      />
      {selected.size > 0 && <ClearButton label="Clear speaker filter" onClick={() => setSelected(new Set())} />}
    </FilterPopoverButton>
  );
}

export function TagFilterButton({ tags }: { tags: readonly Tag[] }) {
  const selected = useLibraryFilters((s) => s.selectedTagIds);
  const setSelected = useLibraryFilters((s) => s.setSelectedTagIds);
  return (
    <FilterPopoverButton
      icon={<TagIcon size={15} />}
      label={filterLabel('tag', selected.size)}
      active={selected.size > 0}
      testId="tag-filter"
    >
      <Checklist<Tag>
        items={tags}
        idOf={(t) => t.id}
        searchTextOf={(t) => t.name}
        renderItem={(t) => <TagChip tag={t} size="sm" />}
        selectedIds={selected}
        onToggle={(id) => setSelected((old) => toggled(old, id))}
        placeholder="Search tags"
        noMatchText="No tags match."
        emptyText="Add tags from a recording"
        label="Tags"
      />
      {selected.size > 0 && <ClearButton label="Clear tag filter" onClick={() => setSelected(new Set())} />}
    </FilterPopoverButton>
  );
}

/** Absent when no meeting has a date. */
export function DateFilterButton({ dates }: { dates: ReadonlySet<string> }) {
  const selected = useLibraryFilters((s) => s.selectedDateKey);
  const setSelected = useLibraryFilters((s) => s.setSelectedDateKey);
  if (dates.size === 0) return null;
  return (
    <FilterPopoverButton
      icon={<CalendarDays size={15} />}
      label={dateFilterLabel(selected)}
      active={selected !== null}
      testId="date-filter"
    >
      <DateCalendar dates={dates} selectedKey={selected} onPick={setSelected} />
      {selected !== null && <ClearButton label="Clear date filter" onClick={() => setSelected(null)} />}
    </FilterPopoverButton>
  );
}
