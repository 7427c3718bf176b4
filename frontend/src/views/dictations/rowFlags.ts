// Each history row's flags, kept outside the virtual list so that a row that
// scrolls out and back keeps them: expanded, showing the spoken text, being
// cleaned up, clean-up menu open.
//
//   const flags = useRowFlags((s) => s.of(id));  useRowFlags.getState().set(id, { expanded: true });
import { create } from 'zustand';

export interface RowFlags {
  expanded: boolean;
  showingSpoken: boolean;
  refining: boolean;
  menuOpen: boolean;
}

const NONE: RowFlags = { expanded: false, showingSpoken: false, refining: false, menuOpen: false };

interface RowFlagsStore {
  rows: Readonly<Record<string, RowFlags>>;
  of(id: string): RowFlags;
  set(id: string, change: Partial<RowFlags>): void;
  /** Leaving the view: rows collapse, show their cleaned-up text and close their menus; running clean-ups stay marked. */
  leave(): void;
}

export const useRowFlags = create<RowFlagsStore>()((setState, getState) => ({
  rows: {},
  of: (id) => getState().rows[id] ?? NONE,
  set: (id, change) =>
    setState((s) => ({ rows: { ...s.rows, [id]: { ...(s.rows[id] ?? NONE), ...change } } })),
  leave: () =>
    setState((s) => {
      const rows: Record<string, RowFlags> = {};
      for (const [id, flags] of Object.entries(s.rows)) if (flags.refining) rows[id] = { ...NONE, refining: true };
      return { rows };
    }),
}));

export const rowFlagsOf = (rows: Readonly<Record<string, RowFlags>>, id: string): RowFlags => rows[id] ?? NONE;
