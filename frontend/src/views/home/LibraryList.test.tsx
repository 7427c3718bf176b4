import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DateGroup } from '../../format/grouping';
import type { MeetingRow } from '../../query/lists';
import { useNavigationStore } from '../../stores/navigationStore';
import { giveViewport } from '../meeting/testing/viewport';
import { whenLine } from './rowRules';
import { LibraryList } from './LibraryList';
import { pinnedShift } from './scroller';
import { giveItemHeights, homePage, recording } from './testing/homePage';

// Counts row renders: every drawn row computes its when line once.
vi.mock('./rowRules', async (original) => {
  const actual = await original<typeof import('./rowRules')>();
  return { ...actual, whenLine: vi.fn(actual.whenLine) };
});

beforeEach(() => {
  giveViewport({ height: 600 });
  giveItemHeights();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const row = (i: number): MeetingRow => ({ ...(recording({ id: `r${i}`, title: `Meeting ${i}` }) as MeetingRow), speakers: [], tags: [] });
const groupsOf = (sizes: number[]): DateGroup<MeetingRow>[] => {
  let n = 0;
  return sizes.map((size, g) => ({ label: `Group ${g}`, items: Array.from({ length: size }, () => row(n++)) }));
};

const NOW = Date.now() / 1000;

function drawList(groups: DateGroup<MeetingRow>[], page = homePage()) {
  const ui = (gs: DateGroup<MeetingRow>[]) => (
    <main data-testid="main-area" style={{ overflow: 'auto' }}>
      <LibraryList groups={gs} now={NOW} merge={new Map()} maybes={new Map()} />
    </main>
  );
  const result = page.render(ui(groups));
  return { ...page, ...result, rerenderGroups: (gs: DateGroup<MeetingRow>[]) => result.rerender(ui(gs)), scroller: screen.getByTestId('main-area') };
}

describe('library list', () => {
  it('draws headers and rows keyed by label and id, virtualised', () => {
    drawList(groupsOf([3, 200]));
    expect(screen.getAllByTestId('library-group-header').map((h) => h.textContent)).toEqual(['Group 0', 'Group 1']);
    const drawn = screen.getAllByTestId('recording-row').length;
    expect(drawn).toBeGreaterThan(3);
    expect(drawn).toBeLessThan(40);
  });

  it('pins the header of the group at the top edge', () => {
    // The list moves up as the page scrolls, as a browser lays it out.
    const rect = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const top = this.dataset.testid === 'library-list' ? -(this.parentElement?.scrollTop ?? 0) : 0;
      return { ...rect.call(this), top };
    });
    const { scroller } = drawList(groupsOf([3, 200]));
    act(() => {
      scroller.scrollTop = 46 + 3 * 62 + 46 + 62 * 5;
      fireEvent.scroll(scroller);
    });
    expect(screen.getByTestId('pinned-header').textContent).toBe('Group 1');
  });

  it.each([
    [null, 500, 46, 0],
    [600, 500, 46, 0],
    [530, 500, 46, -16],
  ])('the pinned header with the next at %s, scrolled %i, %i high, shifts %i', (next, offset, height, shift) =>
    expect(pinnedShift(next, offset, height)).toBe(shift));

  it('restores the scroll offset when the user comes back to the entry', () => {
    const page = homePage();
    const first = drawList(groupsOf([300]), page);
    act(() => {
      first.scroller.scrollTop = 1234;
      fireEvent.scroll(first.scroller);
    });
    act(() => useNavigationStore.getState().selectMeeting('r1'));
    first.unmount();
    act(() => useNavigationStore.getState().goBack());
    const again = drawList(groupsOf([300]), page);
    expect(again.scroller.scrollTop).toBe(1234);
  });

  it('redraws only the row whose title a patch changed', () => {
    const groups = groupsOf([20]);
    const list = drawList(groups);
    const renders = vi.mocked(whenLine);
    renders.mockClear();
    const items = groups[0]!.items.map((m, i) => (i === 2 ? { ...m, title: 'Renamed' } : m));
    list.rerenderGroups([{ label: 'Group 0', items }]);
    expect(renders).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Renamed')).toBeTruthy();
  });
});
