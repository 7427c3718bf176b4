// The window's query cache and its defaults: data count as fresh for 750 ms,
// a failed fetch is not retried, focus does not refetch (the upcoming list
// overrides that), and fetches run whatever the network state. Per-key
// options (kept for the page's life, intervals) live with each query's options.
//
//   const client = createQueryClient();
//   <QueryClientProvider client={client}>…</QueryClientProvider>
import { QueryClient } from '@tanstack/react-query';

export const STALE_TIME_MS = 750;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: STALE_TIME_MS,
        retry: false,
        refetchOnWindowFocus: false,
        networkMode: 'always',
      },
      mutations: { retry: false, networkMode: 'always' },
    },
  });
}
