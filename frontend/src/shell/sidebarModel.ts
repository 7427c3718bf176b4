// The sidebar's rules: its mode, its items and which one is active.
//   const items = sidebarItems({ section, live: { elapsed: '03:12' } });

import type { SidebarSection } from '../stores/navigationHistory';

export type SidebarMode = 'open' | 'hover' | 'closed';

export const readSidebarMode = (v: unknown): SidebarMode => (v === 'open' || v === 'closed' ? v : 'hover');

export const SIDEBAR_OPEN_REM = 13.75;
export const SIDEBAR_COLLAPSED_REM = 3.5;

export type ItemId =
  | 'search'
  | 'library'
  | 'imports'
  | 'dictations'
  | 'insights'
  | 'live'
  | 'speakers'
  | 'feedback'
  | 'settings';

export interface SidebarItem {
  id: ItemId;
  label: string;
  group: 'top' | 'Recordings' | 'People' | 'footer';
  section: SidebarSection | null;
  hint?: string;
}

export const SIDEBAR_ITEMS: SidebarItem[] = [
  // This build runs on Linux: the search opens on Ctrl+K, not ⌘K.
  { id: 'search', label: 'Search', group: 'top', section: null, hint: 'Ctrl+K' },
  { id: 'library', label: 'Meetings', group: 'Recordings', section: 'home' },
  { id: 'imports', label: 'Imports', group: 'Recordings', section: 'imports' },
  { id: 'dictations', label: 'Dictation', group: 'Recordings', section: 'dictations' },
  { id: 'insights', label: 'Insights', group: 'Recordings', section: 'insights' },
  { id: 'live', label: 'Live', group: 'Recordings', section: null },
  { id: 'speakers', label: 'Speakers', group: 'People', section: 'speakers' },
  { id: 'feedback', label: 'Send feedback', group: 'footer', section: 'feedback' },
  { id: 'settings', label: 'Settings', group: 'footer', section: 'settings' },
];

/** The items shown: "Live" only while a recording (not an import) runs with a meeting. */
export function visibleItems(liveShown: boolean): SidebarItem[] {
  return SIDEBAR_ITEMS.filter((i) => i.id !== 'live' || liveShown);
}

export const isActive = (item: SidebarItem, section: SidebarSection) => item.section !== null && item.section === section;

export function isExpanded(mode: SidebarMode, hovering: boolean, clickCollapsed: boolean): boolean {
  return mode === 'open' || (mode === 'hover' && hovering && !clickCollapsed);
}

/** The main area's left padding in rem. */
export function mainPaddingRem(focusMode: boolean, mode: SidebarMode): number {
  if (focusMode) return 0;
  return mode === 'open' ? SIDEBAR_OPEN_REM : SIDEBAR_COLLAPSED_REM;
}

export const ENV_BADGE: Record<string, string> = {
  test: 'bg-amber-500 text-white',
  dev: 'bg-emerald-600 text-white',
  e2e: 'bg-blue-600 text-white',
};
