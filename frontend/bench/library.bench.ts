// The library's work per change over 5,000 meetings with 200 tags and 300
// speakers: the filter derivation (a selection change, and a list change that
// prunes a stale selection), the date grouping with its flattening, and how
// many rows redraw when one meeting's title is patched in place. Prints the
// count; never gates anything.
import { act, renderHook } from '@testing-library/react';
import { createElement } from 'react';
import { afterAll, bench, describe, vi } from 'vitest';
import { flattenGroups, groupByDate } from '../src/format/grouping';
import { createQueryCacheListeners } from '../src/query/listeners';
import type { MeetingRow, RowSpeaker, Tag } from '../src/query/lists';
import { useLibraryFilterView } from '../src/views/library/filterView';
import { useLibraryFilters } from '../src/views/library/libraryFilters';
import { HomeView } from '../src/views/home/HomeView';
import { whenLine } from '../src/views/home/rowRules';
import { settle } from '../src/stores/testing/fakeBackend';
import { flush, giveItemHeights, homePage } from '../src/views/home/testing/homePage';
import { giveViewport } from '../src/views/meeting/testing/viewport';

// Every drawn row computes its when line once per render.
vi.mock('../src/views/home/rowRules', async (original) => {
  const actual = await original<typeof import('../src/views/home/rowRules')>();
  return { ...actual, whenLine: vi.fn(actual.whenLine) };
});

const MEETINGS = 5000;
const NOW = Date.now() / 1000;
const tags: Tag[] = Array.from({ length: 200 }, (_, i) => ({ id: `t${i}`, name: `Tag ${i}`, hue: (i * 37) % 360 }));
const speakers: RowSpeaker[] = Array.from({ length: 300 }, (_, i) => ({ id: `s${i}`, label: `Speaker ${i}`, color: String((i % 24) + 1) }));

function library(): MeetingRow[] {
  return Array.from({ length: MEETINGS }, (_, i) => {
    const startedAt = NOW - i * 5400;
    return {
      id: `m${i}`,
      title: `Meeting ${i}`,
      state: 'ended',
      contentKind: 'meeting',
      startedAt,
      endedAt: startedAt + 1800,
      speakers: [speakers[i % 300]!, speakers[(i * 7) % 300]!, speakers[(i * 13) % 300]!],
      tags: [tags[i % 200]!, tags[(i * 3) % 200]!],
    };
  });
}

describe('library filters over 5,000 meetings', () => {
  const recordings = library();
  const withoutTag0 = recordings.map((m) => (m.tags.some((t) => t.id === 't0') ? { ...m, tags: m.tags.filter((t) => t.id !== 't0') } : m));
  const hook = renderHook(({ list }) => useLibraryFilterView(list, [], NOW), { initialProps: { list: recordings } });
  let flip = false;
  afterAll(() => hook.unmount());

  bench('derivation after a tag selection change', () => {
    flip = !flip;
    act(() => useLibraryFilters.getState().setSelectedTagIds(new Set(flip ? ['t1', 't2'] : ['t3'])));
  });
  bench('derivation and pruning after a list change', () => {
    act(() => useLibraryFilters.getState().setSelectedTagIds(new Set(['t0'])));
    hook.rerender({ list: withoutTag0 });
    hook.rerender({ list: recordings });
  });
  bench('date grouping and flattening', () => {
    flattenGroups(groupByDate(recordings, (m) => m.startedAt as number, NOW));
  });
});

describe('rows redrawn by a title patch', () => {
  giveViewport();
  giveItemHeights();
  const rows = library().map(({ speakers: _s, tags: _t, ...row }) => row);
  const page = homePage({ db_fetch_meetings: rows });
  const stop = createQueryCacheListeners(page.client, page.core);
  const view = page.render(createElement(HomeView));
  let n = 0;
  afterAll(() => {
    stop();
    view.unmount();
  });

  bench(
    'one title patched',
    async () => {
      await act(async () => {
        page.emit('meeting:title_updated', { meetingId: 'm1', title: `Renamed ${++n}` });
        await settle();
      });
    },
    {
      async setup() {
        await act(flush);
        const renders = vi.mocked(whenLine);
        renders.mockClear();
        await act(async () => {
          page.emit('meeting:title_updated', { meetingId: 'm1', title: 'Renamed' });
          await flush();
        });
        console.log(`[library] a title patch redrew ${renders.mock.calls.length} row(s)`);
      },
    },
  );
});
