// Which of the listed turns is on screen: the user's pick from the stepper
// while the list keeps its length, otherwise the newest.
//   shownIndex(3, { index: 0, count: 3 }) === 0; shownIndex(4, { index: 0, count: 3 }) === 3
export interface StepperPick {
  index: number;
  /** How many turns were listed when the pick was made. */
  count: number;
}

export function shownIndex(listed: number, pick: StepperPick | null): number {
  if (listed === 0) return -1;
  if (pick && pick.count === listed && pick.index >= 0 && pick.index < listed) return pick.index;
  return listed - 1;
}

export type Edges = 'top' | 'bottom' | 'both' | 'none';

/** Which edges of a scroller have more content past them (1 px threshold). */
export function scrollEdges(scrollTop: number, scrollHeight: number, clientHeight: number): Edges {
  const above = scrollTop > 1;
  const below = scrollHeight - clientHeight - scrollTop > 1;
  return above && below ? 'both' : above ? 'top' : below ? 'bottom' : 'none';
}

/** Whether the reader is close enough to the bottom to keep following growth. */
export const nearBottom = (scrollTop: number, scrollHeight: number, clientHeight: number) =>
  scrollHeight - clientHeight - scrollTop <= 8;
