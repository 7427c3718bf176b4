// What the language models or the connected apps have been doing, newest
// first, page by page, with a way to clear it.
//   <ActivityList kind="mcp" />
import { useState } from 'react';
import { useInfiniteQuery, useQueryClient } from '@tanstack/react-query';
import { Button, ErrorState, cn } from '../../../components/shared';
import { SettingsSection } from '../../../components/settings';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import {
  ACTIVITY_TEXTS,
  FIRST_PAGE,
  nextCursor,
  outcomeText,
  readActivityPage,
  rowParts,
  startedAtText,
  type ActivityCursor,
  type ActivityKind,
  type ActivityRow,
} from './activity';

export interface ActivityListProps {
  kind: ActivityKind;
}

interface Page {
  rows: ActivityRow[];
  next: ActivityCursor | undefined;
}

export function ActivityList({ kind }: ActivityListProps) {
  const { core } = usePage();
  const client = useQueryClient();
  const texts = ACTIVITY_TEXTS[kind];
  const [asking, setAsking] = useState(false);
  const [clearing, setClearing] = useState(false);

  const pages = useInfiniteQuery({
    queryKey: queryKeys.activity(kind),
    initialPageParam: FIRST_PAGE,
    queryFn: async ({ pageParam }): Promise<Page> => {
      const answer = await core!.call('activity_list', { kind, ...pageParam });
      const rows = readActivityPage(answer);
      return { rows, next: nextCursor(rows, Array.isArray(answer) ? answer.length : 0) };
    },
    getNextPageParam: (last) => last.next,
    enabled: core !== null,
  });
  const rows = pages.data?.pages.flatMap((p) => p.rows) ?? [];

  const clear = () => {
    if (!core) return;
    setClearing(true);
    core
      .call('activity_clear', { kind })
      .then(() => {
        setAsking(false);
        return client.invalidateQueries({ queryKey: queryKeys.activity() });
      })
      .catch(toastFailure("Couldn't clear activity"))
      .finally(() => setClearing(false));
  };

  const clearControl =
    rows.length === 0 ? undefined : asking ? (
      <div className="flex items-center gap-2" data-testid={`activity-clear-question-${kind}`}>
        <span className="text-xs text-ink-2">{texts.clearQuestion}</span>
        <Button size="sm" kind="ghost" onClick={() => setAsking(false)}>
          Cancel
        </Button>
        <Button size="sm" kind="danger" disabled={clearing} onClick={clear}>
          Clear it
        </Button>
      </div>
    ) : (
      <Button size="sm" kind="ghost" onClick={() => setAsking(true)}>
        Clear
      </Button>
    );

  let body;
  if (pages.isPending) body = <p className="px-4 py-3 text-sm text-ink-3">Loading</p>;
  else if (pages.isError && rows.length === 0) body = <ErrorState error={pages.error} title="Couldn't load the activity" />;
  else if (rows.length === 0) body = <p className="px-4 py-3 text-sm text-ink-3">{texts.empty}</p>;
  else
    body = (
      <>
        <ul>
          {rows.map((row) => (
            <ActivityItem key={row.id} row={row} />
          ))}
        </ul>
        {pages.hasNextPage && (
          <div className="border-t border-line px-4 py-2">
            <Button size="sm" kind="ghost" disabled={pages.isFetchingNextPage} onClick={() => void pages.fetchNextPage()}>
              {pages.isFetchingNextPage ? 'Loading' : 'Show older'}
            </Button>
          </div>
        )}
      </>
    );

  return (
    <SettingsSection title={texts.title ?? undefined} hint={texts.hint} action={clearControl} testId={`activity-list-${kind}`}>
      {body}
    </SettingsSection>
  );
}

function ActivityItem({ row }: { row: ActivityRow }) {
  const [open, setOpen] = useState(false);
  const outcome = outcomeText(row.outcome);
  return (
    <li className="border-t border-line px-4 py-2.5 first:border-t-0" data-testid="activity-row">
      <div className="flex items-baseline justify-between gap-3">
        <span className="min-w-0 text-sm text-ink">{row.what}</span>
        <span className="shrink-0 text-xs text-ink-3">{startedAtText(row.startedAt)}</span>
      </div>
      <div className="mt-0.5 flex flex-wrap items-center gap-x-2 gap-y-0.5 text-xs text-ink-3">
        {rowParts(row).map((part, i) => (
          <span key={i}>{part}</span>
        ))}
        {outcome && <span className={cn(row.outcome === 'error' && 'text-warn-ink')}>{outcome}</span>}
        {row.details && (
          <button type="button" className="text-ink-2 underline-offset-2 hover:underline" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? 'Hide details' : 'Details'}
          </button>
        )}
      </div>
      {open && row.details && (
        <pre className="selectable-text mt-2 max-h-60 overflow-auto whitespace-pre-wrap rounded-md bg-sunken p-2 font-mono text-[11px] text-ink-2">
          {row.details}
        </pre>
      )}
    </li>
  );
}
