// The page's stores and listeners, started once each and in this order. A
// start that raises is logged and the rest still start, so one broken store
// does not leave the window without the others.
//
//   startAll([{ name: 'query cache', start: () => initQueryCacheListeners(client, core) }]);
export interface Starter {
  name: string;
  start(): void;
}

export function startAll(starters: readonly Starter[]): void {
  for (const starter of starters) {
    try {
      starter.start();
    } catch (error) {
      console.error(`[main] starting ${starter.name} failed:`, error);
    }
  }
}
