// The tag manager's rules: what a new name does (nothing, a rename or a merge
// into a tag that already has it) and how its questions are worded.

export interface TagUsageRow {
  id: string;
  name: string;
  hue: number | null;
  meetingCount: number;
}

/** The rows of `db_list_tags_with_usage`; malformed entries are skipped. */
export function readTagUsage(value: unknown): TagUsageRow[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((v) => {
    if (!v || typeof v !== 'object') return [];
    const r = v as Record<string, unknown>;
    const id = typeof r.id === 'string' || typeof r.id === 'number' ? String(r.id) : null;
    if (id === null || typeof r.name !== 'string') return [];
    const hue = typeof r.hue === 'number' && Number.isFinite(r.hue) ? r.hue : null;
    const meetingCount = typeof r.meetingCount === 'number' ? r.meetingCount : 0;
    return [{ id, name: r.name, hue, meetingCount }];
  });
}

// Tag names are unique under the database's NOCASE collation, which folds ASCII letters only.
const foldAscii = (s: string) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

export type RenameDecision =
  | { kind: 'none' }
  | { kind: 'rename'; name: string }
  | { kind: 'merge'; into: TagUsageRow };

/** What committing `text` as the new name of `tag` does, given every tag. */
export function renameDecision(tag: TagUsageRow, text: string, tags: readonly TagUsageRow[]): RenameDecision {
  const name = text.trim();
  if (name === '' || name === tag.name) return { kind: 'none' };
  const folded = foldAscii(name);
  const other = tags.find((t) => t.id !== tag.id && foldAscii(t.name) === folded);
  return other ? { kind: 'merge', into: other } : { kind: 'rename', name };
}

/** "1 meeting", "2 meetings". */
export const meetingCountText = (count: number) => `${count} ${count === 1 ? 'meeting' : 'meetings'}`;

export const mergeQuestion = (name: string, into: string) =>
  `Merge ${name} into ${into}? Their meetings combine and ${name} is removed. This can't be undone.`;

export function deleteQuestion(tag: TagUsageRow): string {
  if (tag.meetingCount === 0) return `Deleting ${tag.name} removes it from your tag list.`;
  return `Deleting ${tag.name} removes it from ${meetingCountText(tag.meetingCount)}. The meetings themselves aren't affected.`;
}
