// The side column's tags: the meeting's tags as chips with a remove button,
// and "+ Add tag", which opens the find-or-create picker in its place.
import { useMemo, useState } from 'react';
import { X } from 'lucide-react';
import { TagChip, type MeetingTags, type TagRecord } from '../../../components/tags';
import { Tooltip } from '../../../components/shared/Tooltip';
import { FindOrCreatePicker } from './FindOrCreatePicker';

const nameOf = (t: TagRecord) => t.name;
const idOf = (t: TagRecord) => t.id;

export function TagsSection({ tags }: { tags: MeetingTags }) {
  const [picking, setPicking] = useState(false);
  const offered = useMemo(() => {
    const mine = new Set(tags.meetingTags.map((t) => t.id));
    return tags.allTags.filter((t) => !mine.has(t.id));
  }, [tags.allTags, tags.meetingTags]);

  return (
    <section aria-label="Tags" className="flex flex-col gap-2">
      <h3 className="text-2xs font-semibold uppercase tracking-wide text-ink-3">Tags</h3>
      <div className="flex flex-wrap items-center gap-1.5">
        {tags.meetingTags.map((tag) => (
          <TagChip key={tag.id} tag={tag}>
            <Tooltip content="Remove tag">
              <button
                type="button"
                aria-label="Remove tag"
                className="-mr-1 inline-flex size-4 items-center justify-center rounded-full opacity-70 hover:opacity-100"
                onClick={() => void tags.removeTag(tag.id)}
              >
                <X size={10} aria-hidden />
              </button>
            </Tooltip>
          </TagChip>
        ))}
        {!picking && (
          <button
            type="button"
            className="inline-flex h-6 items-center rounded-full border border-dashed border-line-strong px-2.5 text-xs text-ink-3 hover:text-ink"
            onClick={() => setPicking(true)}
          >
            + Add tag
          </button>
        )}
      </div>
      {picking && (
        <FindOrCreatePicker
          candidates={offered}
          idOf={idOf}
          searchTextOf={nameOf}
          renderRow={(t) => <TagChip tag={t} size="sm" />}
          onPickExisting={(id) => {
            setPicking(false);
            void tags.addTag(id);
          }}
          onCreateNew={(name) => {
            setPicking(false);
            void tags.createAndAddTag(name);
          }}
          onCancel={() => setPicking(false)}
        />
      )}
    </section>
  );
}


