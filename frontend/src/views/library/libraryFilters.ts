// The library's filter selection: tags, speakers and one local day, held in
// memory for the life of the window so it survives leaving the home view.
//
//   const { selectedTagIds, setSelectedTagIds, clearAll } = useLibraryFilters();
import { create } from 'zustand';
import type { Id } from '../../query/keys';

type Update<T> = T | ((previous: T) => T);

export interface LibraryFilters {
  selectedTagIds: ReadonlySet<Id>;
  selectedSpeakerIds: ReadonlySet<Id>;
  /** A local date key (YYYY-MM-DD), or null. */
  selectedDateKey: string | null;
  setSelectedTagIds(value: Update<ReadonlySet<Id>>): void;
  setSelectedSpeakerIds(value: Update<ReadonlySet<Id>>): void;
  setSelectedDateKey(value: Update<string | null>): void;
  clearAll(): void;
}

const apply = <T,>(value: Update<T>, previous: T): T =>
  typeof value === 'function' ? (value as (p: T) => T)(previous) : value;

export const useLibraryFilters = create<LibraryFilters>()((set, get) => ({
  selectedTagIds: new Set(),
  selectedSpeakerIds: new Set(),
  selectedDateKey: null,
  setSelectedTagIds: (value) => set({ selectedTagIds: apply(value, get().selectedTagIds) }),
  setSelectedSpeakerIds: (value) => set({ selectedSpeakerIds: apply(value, get().selectedSpeakerIds) }),
  setSelectedDateKey: (value) => set({ selectedDateKey: apply(value, get().selectedDateKey) }),
  clearAll: () => set({ selectedTagIds: new Set(), selectedSpeakerIds: new Set(), selectedDateKey: null }),
}));
