// Past dictations: searched, grouped by day, copied, cleaned up again,
// deleted and cleared. Ctrl+C copies the newest one while nothing else of the
// user's has the keyboard.
//   <DictationHistoryView />

import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { ErrorState } from '../../components/shared/ErrorState';
import { PageFrame, PageHeader } from '../../components/shared/Frame';
import { useFlash, useNow } from '../../components/shared/hooks';
import { isMacPlatform } from '../../components/shared/platform';
import { hotkeyLabel } from '../../components/cards/hotkeyLabel';
import { usePage } from '../../windows/PageContext';
import { useSyncOn } from '../meeting/header/useSyncResend';
import { copiesLatest } from './copyLatest';
import { historyItems, newestDictation, noMatchText, readDictations, shownText } from './dictationList';
import { EmptyHistory } from './EmptyHistory';
import { historyActions } from './historyActions';
import { HistoryHeader } from './HistoryHeader';
import { HistoryList } from './HistoryList';
import { rowFlagsOf, useRowFlags } from './rowFlags';
import { useDictationHotkey } from './useDictationHotkey';

export const GROUPING_TICK_MS = 10_000;
const COPIED_MS = 2000;

export function DictationHistoryView() {
  const { bridge, queries } = usePage();
  // The window's dictation query (kept for good, prefetched by the sidebar), fetched afresh on every visit.
  const query = useQuery({ ...queries!.dictations, refetchOnMount: 'always' });
  const list = useMemo(() => readDictations(query.data), [query.data]);
  const [search, setSearch] = useState('');
  const now = useNow(GROUPING_TICK_MS);
  const items = useMemo(() => historyItems(list, search, now / 1000), [list, search, now]);
  const actions = useMemo(() => historyActions(bridge!), [bridge]);
  const syncOn = useSyncOn();
  const hotkey = useDictationHotkey();
  const copied = useFlash(COPIED_MS);
  const mac = isMacPlatform();

  // Leaving the view folds every row up again.
  useEffect(() => () => useRowFlags.getState().leave(), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!copiesLatest(e, document, mac)) return;
      const newest = newestDictation(list);
      if (!newest) return;
      e.preventDefault();
      const flags = rowFlagsOf(useRowFlags.getState().rows, newest.id);
      void actions.copy(shownText(newest, flags.showingSpoken)).then((done) => done && copied.raise());
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [list, actions, mac, copied.raise]);

  const body = () => {
    if (query.isError) return <ErrorState error={query.error} title="Couldn't load your dictations" />;
    if (query.isPending) return null;
    if (list.length === 0) return <EmptyHistory hotkey={hotkey} />;
    if (items.length === 0)
      return (
        <p data-testid="dictations-no-match" className="py-10 text-center text-sm text-ink-3">
          {noMatchText(search)}
        </p>
      );
    return <HistoryList items={items} actions={actions} syncOn={syncOn} />;
  };

  return (
    <div data-testid="view-dictations" className="h-full">
      <PageFrame scroll={false} className="flex flex-col">
        <PageHeader
          title="Dictation"
          actions={
            <HistoryHeader
              search={search}
              onSearch={setSearch}
              copied={copied.on}
              copyKeys={hotkeyLabel('CommandOrControl+C', mac)}
              syncOn={syncOn}
              hasDictations={list.length > 0}
              onClearAll={actions.clearAll}
            />
          }
        />
        <div className="min-h-0 flex-1">{body()}</div>
      </PageFrame>
    </div>
  );
}
