// Row elements kept from the list's last render while their inputs are the
// same values. React passes over an element it was handed before without
// comparing its props or touching its DOM, so a change that concerns one row
// (a live line arriving, a token, an edit) costs that row, not every row in view.
//
//   const keep = useKeptElements();
//   keep(item.key, [item.line, start, …], () => <Row … />)
import { useRef, type ReactElement } from 'react';

import { sameValues } from '../incremental';

interface Kept {
  inputs: readonly unknown[];
  element: ReactElement;
}


/** A lookup for this render: the last render's element under `key` when its inputs are the same, else `make()`. */
export function useKeptElements(): (key: string, inputs: readonly unknown[], make: () => ReactElement) => ReactElement {
  const store = useRef(new Map<string, Kept>());
  // Only the rows drawn in this render are kept for the next one.
  const previous = store.current;
  const next = new Map<string, Kept>();
  store.current = next;
  return (key, inputs, make) => {
    const old = previous.get(key);
    const element = old && sameValues(old.inputs, inputs) ? old.element : make();
    next.set(key, { inputs, element });
    return element;
  };
}

/** `inputs`, or the array of the last render when it held the same values: one input standing for many. */
export function useSameInputs(inputs: readonly unknown[]): readonly unknown[] {
  const last = useRef(inputs);
  if (!sameValues(last.current, inputs)) last.current = inputs;
  return last.current;
}
