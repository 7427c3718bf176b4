// The "Tags" section: rename (or merge onto a tag of the same name) and
// delete the tags meetings use, through the tag commands; rows leave and
// change when the tag list is refetched.
import { useQuery } from '@tanstack/react-query';
import { SettingsSection } from '../../../components/settings';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { TagRow } from './TagRow';
import { readTagUsage } from './tags';

export function TagManager() {
  const { bridge } = usePage();
  const query = useQuery({
    queryKey: queryKeys.tagsUsage,
    queryFn: async () => readTagUsage(await bridge!.database.listTagsWithUsage()),
    enabled: bridge !== null,
  });
  const tags = query.data ?? [];
  return (
    <SettingsSection
      title="Tags"
      testId="tag-manager"
      hint="Rename or delete the tags you use to organise meetings. Renaming onto an existing tag merges the two."
    >
      {tags.length === 0 ? (
        <p className="px-4 py-3 text-sm text-ink-3">Tags you add to a meeting show up here.</p>
      ) : (
        tags.map((tag) => <TagRow key={tag.id} tag={tag} tags={tags} />)
      )}
    </SettingsSection>
  );
}
