// A meeting's tags as a checklist anchored to its row: every tag, the
// meeting's own ticked, toggling adds or removes at once.
//
//   <MeetingTagPopover meetingId={id} anchor={rowRef} open={open} onClose={close} />
import { useEffect, useMemo, useRef, type RefObject } from 'react';
import type { Id } from '../../query/keys';
import { Popover } from '../shared/Popover';
import { Checklist } from './Checklist';
import { TagChip } from './TagChip';
import { useMeetingTags, type TagRecord } from './useMeetingTags';

export interface MeetingTagPopoverProps {
  meetingId: Id;
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  onClose(): void;
}

/** While active, a scroll anywhere but inside the given elements calls `onScroll`. */
function useCloseOnScrollOutside(
  active: boolean,
  insides: readonly RefObject<HTMLElement | null>[],
  onScroll: () => void,
) {
  const latest = useRef(onScroll);
  latest.current = onScroll;
  useEffect(() => {
    if (!active) return;
    const onAnyScroll = (e: Event) => {
      const target = e.target;
      if (target instanceof Node && insides.some((r) => r.current?.contains(target))) return;
      latest.current();
    };
    // Scroll events do not bubble: the capture phase sees every scrolling element's.
    document.addEventListener('scroll', onAnyScroll, true);
    return () => document.removeEventListener('scroll', onAnyScroll, true);
  }, [active, insides]);
}

export function MeetingTagPopover({ meetingId, anchor, open, onClose }: MeetingTagPopoverProps) {
  const card = useRef<HTMLDivElement | null>(null);
  const insides = useMemo(() => [anchor, card], [anchor]);
  // Scrolling the list inside the popover moves nothing under it, so it does not close.
  useCloseOnScrollOutside(open, insides, onClose);

  return (
    <Popover anchor={anchor} open={open} onClose={onClose} align="start" arrow={false} className="w-64">
      {/* Drawn elsewhere in the page, but its clicks still reach the React parents: the row must not open. */}
      <div ref={card} role="group" aria-label="Tags" className="flex max-h-80 flex-col p-2" onClick={(e) => e.stopPropagation()}>
        <MeetingTagChecklist meetingId={meetingId} />
      </div>
    </Popover>
  );
}

function MeetingTagChecklist({ meetingId }: { meetingId: Id }) {
  const { allTags, meetingTags, addTag, removeTag } = useMeetingTags(meetingId);
  const selected = new Set(meetingTags.map((t) => t.id));
  return (
    <Checklist<TagRecord>
      items={allTags}
      idOf={(t) => t.id}
      searchTextOf={(t) => t.name}
      renderItem={(t) => <TagChip tag={t} size="sm" />}
      selectedIds={selected}
      onToggle={(id) => void (selected.has(id) ? removeTag(id) : addTag(id))}
      placeholder="Search tags"
      noMatchText="No tags match"
      emptyText="Add tags from a recording"
      label="Tags"
    />
  );
}
