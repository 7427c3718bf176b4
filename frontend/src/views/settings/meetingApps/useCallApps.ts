// The call-app list of the query cache (refetched on the `callApps` domain)
// and the one way to change it. A change answers null when accepted, else the
// words of its refusal; the list itself follows through the cache. The
// back end does not announce the `callApps` domain after `call_apps_apply`
// (only when the seen programs change), so an accepted change refetches the
// list itself.
//   const { list, apply } = useCallApps();  const refusal = await apply({ kind: 'ignore', id });
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { queryKeys } from '../../../query/keys';
import { usePage } from '../../../windows/PageContext';
import { readCallApps, type CallAppList } from './model';
import { refusalText } from './rules';

export interface ApplyResult {
  refusal: string | null;
  /** The settings document the change answered (null when refused). */
  settings: unknown;
}

export function useCallApps() {
  const { bridge } = usePage();
  const client = useQueryClient();
  const query = useQuery({
    queryKey: queryKeys.callApps,
    queryFn: async () => readCallApps(await bridge!.callApps.list()),
    enabled: bridge !== null,
  });
  const apply = async (change: { kind: string; id?: string } & Record<string, unknown>, linkGeneration: number | null = null): Promise<ApplyResult> => {
    try {
      const settings = await bridge!.callApps.apply(change, linkGeneration);
      void client.invalidateQueries({ queryKey: queryKeys.callApps });
      return { refusal: null, settings };
    } catch (error) {
      console.warn('[MeetingAppsTab] change refused:', change.kind, error);
      return { refusal: refusalText(error, typeof change.id === 'string' ? change.id : null), settings: null };
    }
  };
  return { list: query.data as CallAppList | undefined, query, apply };
}
