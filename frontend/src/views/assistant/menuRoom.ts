// How much room the folder menu needs and where it goes: over the turns when
// they leave enough height above the footer, else in room the card grows by.
//   menuRoom(9) === 246
const ROW = 32;
const MAX_ROWS = 6;
const ADD_ROW = 32;
const CHROME = 14;
const PADDING = 4;

export function menuRoom(workspaces: number): number {
  return Math.min(workspaces, MAX_ROWS) * ROW + ADD_ROW + CHROME + 2 * PADDING;
}

export type MenuPlace = 'over' | 'grown';

/** `footerTop` is the footer's top offset inside the card. */
export function menuPlace(footerTop: number, room: number): MenuPlace {
  return footerTop >= room ? 'over' : 'grown';
}
