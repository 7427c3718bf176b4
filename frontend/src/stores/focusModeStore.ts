// Focus mode: while active the sidebar is hidden and the meeting fills the window.
//   useFocusModeStore.getState().toggle()

import { create } from 'zustand';

export interface FocusModeStore {
  active: boolean;
  toggle(): void;
  exit(): void;
}

export const useFocusModeStore = create<FocusModeStore>()((set) => ({
  active: false,
  toggle: () => set((s) => ({ active: !s.active })),
  exit: () => set({ active: false }),
}));
